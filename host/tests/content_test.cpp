/*
 * Tests how the shell serves its embedded, Brotli-compressed page files and builds their
 * Content-Security-Policy. pack compresses test texts, and table turns them into EmbeddedFile
 * records that point into those buffers, so a Packed vector must outlive its table. lookupFile
 * maps a request path to a stored file and otherwise falls back to the entry page. contentPolicy
 * builds the policy from the app's settings, and withContentPolicy places it in the page head.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/content.h"

using namespace quillora;

namespace {

struct Packed {
  std::string path, mime, raw;
  std::vector<unsigned char> data;
};

// Compresses at level 5 into a buffer sized for the encoder's worst case plus slack, then shrinks
// it to the written size. Paths ending in .html get text/html; everything else gets
// text/javascript.
std::vector<Packed> pack(std::vector<std::pair<std::string, std::string>> files) {
  std::vector<Packed> out;
  for (auto& [path, raw] : files) {
    Packed p{path, path.ends_with(".html") ? "text/html" : "text/javascript", raw, {}};
    size_t size = BrotliEncoderMaxCompressedSize(raw.size()) + 16;
    p.data.resize(size);
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                                      reinterpret_cast<const uint8_t*>(raw.data()), &size, p.data.data()));
    p.data.resize(size);
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<context::EmbeddedFile> table(const std::vector<Packed>& packed) {
  std::vector<context::EmbeddedFile> t;
  // Each record holds a raw pointer into p.data plus the compressed and uncompressed sizes; the
  // uncompressed size is the rawSize that decompress checks.
  for (const auto& p : packed) t.push_back({p.path, p.mime, p.data.data(), p.data.size(), p.raw.size()});
  return t;
}

}  // namespace

TEST(PathLookup, FindsStoredFilesAndFallsBackToTheEntryPage) {
  const auto packed = pack({{"index.html", "entry"},
                            {"assets/app-1.js", "app"},
                            {"about.html", "about"},
                            {"docs/index.html", "docs"},
                            {"assets/a b.js", "spaced"}});
  const auto files = table(packed);
  // Requests are percent-decoded, and the leading and trailing slashes are ignored. Names without
  // an extension also try name.html and name/index.html. Any .. segment (even encoded), a double
  // slash, a bad escape or a path with no match yields index.html.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", "index.html"},
      {"/", "index.html"},
      {"/index.html", "index.html"},
      {"/assets/app-1.js", "assets/app-1.js"},
      {"/assets/app-1.js/", "assets/app-1.js"},
      {"/about", "about.html"},
      {"/docs", "docs/index.html"},
      {"/docs/", "docs/index.html"},
      {"/assets/a%20b.js", "assets/a b.js"},
      {"/%61ssets/app-1.js", "assets/app-1.js"},
      {"/nothing/here", "index.html"},
      {"/../index.html", "index.html"},
      {"/../../etc/passwd", "index.html"},
      {"/%2e%2e/%2e%2e/etc/passwd", "index.html"},
      {"/%2E%2E/assets/app-1.js", "index.html"},
      {"//etc/passwd", "index.html"},
      {"/etc/passwd", "index.html"},
      {"/assets/../index.html", "index.html"},
      {"/%zz", "index.html"},
  };
  for (const auto& [request, expected] : cases) {
    const auto* f = shell::lookupFile(request, files);
    ASSERT_NE(f, nullptr) << request;
    EXPECT_EQ(f->path, expected) << "request " << request;
  }
}

TEST(PathLookup, OnlyAMissingEntryPageIsAnError) {
  const auto packed = pack({{"assets/app.js", "x"}});
  const auto files = table(packed);
  // Without index.html, unmatched paths and the root give nullptr, but stored files are still
  // found.
  EXPECT_EQ(shell::lookupFile("/elsewhere", files), nullptr);
  EXPECT_EQ(shell::lookupFile("/", files), nullptr);
  ASSERT_NE(shell::lookupFile("/assets/app.js", files), nullptr);
}

TEST(PathLookup, PercentDecoding) {
  EXPECT_EQ(shell::percentDecode("a%20b%2Fc"), "a b/c");
  // An incomplete or non-hex escape stays literal instead of failing; the decoded ../ is what
  // lookupFile later refuses.
  EXPECT_EQ(shell::percentDecode("%"), "%");
  EXPECT_EQ(shell::percentDecode("%4"), "%4");
  EXPECT_EQ(shell::percentDecode("%g1x"), "%g1x");
  EXPECT_EQ(shell::percentDecode("%2e%2e/"), "../");
}

TEST(EmbeddedFiles, DecompressToTheOriginalBytes) {
  const std::string big(100000, 'q');
  const auto packed = pack({{"index.html", "<html></html>"}, {"big.js", big}});
  const auto files = table(packed);
  EXPECT_EQ(shell::decompress(files[0]).value(), "<html></html>");
  // Restoring 100000 bytes from a highly compressed input shows that output much larger than the
  // stored data is rebuilt in full.
  EXPECT_EQ(shell::decompress(files[1]).value(), big);
  auto broken = files[1];
  broken.rawSize = 5;  // size on record does not match the content
  // decompress gives no value when the decoded length differs from rawSize.
  EXPECT_FALSE(shell::decompress(broken).has_value());
}

namespace {
context::App policyApp(std::string_view supabase, std::string_view student, std::span<const std::string_view> digests) {
  // The directive table is static so that app.csp still refers to live data after the function
  // returns; digests must likewise outlive the app.
  static const context::CspDirective csp[] = {{"default-src", "'self'"},
                                              {"connect-src", "'self' ipc: http://ipc.localhost"},
                                              {"img-src", "'self' data:"},
                                              {"style-src", "'self' 'unsafe-inline'"}};
  context::App app{};
  app.supabaseUrl = supabase;
  app.studentUrl = student;
  app.csp = csp;
  app.scriptDigests = digests;
  return app;
}
}  // namespace

TEST(ContentPolicy, ListsTheBackendTheStudentSiteAndOneDigestPerScript) {
  const std::string_view digests[] = {"AAAA+/=", "BBBB"};
  // The student site and the https backend join connect-src, together with a wss: form of the
  // backend. Each digest becomes a 'sha256-' source in an added script-src.
  EXPECT_EQ(shell::contentPolicy(policyApp("https://proj.supabase.co", "https://students.example", digests)),
            "default-src 'self'; "
            "connect-src 'self' ipc: http://ipc.localhost https://students.example https://proj.supabase.co "
            "wss://proj.supabase.co; "
            "img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
            "script-src 'self' 'sha256-AAAA+/=' 'sha256-BBBB'");
  // An http backend gets a ws: source, and the same address listed twice is kept twice. With no
  // digests, script-src is 'self' alone.
  const std::string local = shell::contentPolicy(policyApp("http://127.0.0.1:54321", "http://127.0.0.1:54321", {}));
  EXPECT_NE(local.find("http://127.0.0.1:54321 http://127.0.0.1:54321 ws://127.0.0.1:54321;"), std::string::npos)
      << local;
  EXPECT_NE(local.find("script-src 'self'"), std::string::npos);
  EXPECT_EQ(local.find("unsafe-eval"), std::string::npos);
  // 'unsafe-inline' may appear only inside style-src, 17 characters after its start: "style-src
  // 'self' " is 17 characters long.
  EXPECT_EQ(local.find("'unsafe-inline'"), local.find("style-src") + 17);
}

TEST(ContentPolicy, AnAddressCannotAddDirectives) {
  // Neither a semicolon followed by a new directive nor a double quote may reach the policy.
  const std::string policy = shell::contentPolicy(
      policyApp("https://x.co; script-src *", "https://s.example\" onload=\"x", {}));
  EXPECT_EQ(policy.find("script-src *"), std::string::npos) << policy;
  EXPECT_EQ(policy.find('"'), std::string::npos) << policy;
  // Character references in the page's attribute would read as ';' and ' ' there.
  const std::string referenced = shell::contentPolicy(
      policyApp("https://x.co&#59;script-src&#32;*", "https://s.example&quot;", {}));
  EXPECT_EQ(referenced.find('&'), std::string::npos) << referenced;
  EXPECT_EQ(referenced.find("x.co"), std::string::npos) << referenced;
}

TEST(ContentPolicy, GoesFirstIntoTheHead) {
  const std::string html = "<!doctype html><html><head><script src=\"a.js\"></script></head></html>";
  // The meta tag goes right after the opening head tag, ahead of any script, so that the policy
  // governs them.
  const std::string out = shell::withContentPolicy(html, "default-src 'self'");
  EXPECT_EQ(out,
            "<!doctype html><html><head><meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'\">"
            "<script src=\"a.js\"></script></head></html>");
  // A head tag with attributes still matches; with no head at all, the meta tag is prepended.
  EXPECT_EQ(shell::withContentPolicy("<head lang=x>", "p"),
            "<head lang=x><meta http-equiv=\"Content-Security-Policy\" content=\"p\">");
  EXPECT_TRUE(shell::withContentPolicy("plain", "p").starts_with("<meta"));
}

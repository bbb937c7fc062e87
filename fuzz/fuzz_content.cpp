// Serving the embedded UI: any request path finds one of the stored files
// (the entry page when nothing else fits), and the addresses put into the
// content policy can add only themselves to it, as the page reads it.
#include "check.hpp"
#include "core/content.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

using namespace quillora;

namespace {

const context::EmbeddedFile kFiles[] = {
    {"index.html", "text/html", nullptr, 0, 0},
    {"assets/app-1.js", "text/javascript", nullptr, 0, 0},
    {"docs/index.html", "text/html", nullptr, 0, 0},
    {"about.html", "text/html", nullptr, 0, 0},
};

const context::CspDirective kCsp[] = {{"default-src", "'self'"},
                                      {"connect-src", "'self' ipc: http://ipc.localhost"},
                                      {"img-src", "'self' data:"}};

std::vector<std::string> split(const std::string& s, const std::string& by) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t at = s.find(by, pos);
    out.push_back(s.substr(pos, at == std::string::npos ? std::string::npos : at - pos));
    if (at == std::string::npos) return out;
    pos = at + by.size();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::string supabase = in.ConsumeRandomLengthString(96);
  std::string student = in.ConsumeRandomLengthString(96);
  std::string request = in.ConsumeRemainingBytesAsString();

  const auto* f = shell::lookupFile(request, kFiles);
  FUZZ_CHECK(f != nullptr && f >= std::begin(kFiles) && f < std::end(kFiles));
  std::string decoded = shell::percentDecode(request);
  FUZZ_CHECK(decoded.size() <= request.size());
  if (request.find('%') == std::string::npos) FUZZ_CHECK(decoded == request);

  context::App app{};
  app.supabaseUrl = supabase;
  app.studentUrl = student;
  app.csp = kCsp;
  const std::string policy = shell::contentPolicy(app);
  // The policy goes into an attribute of the page: it must read there as
  // written, with nothing the HTML parser would turn into something else.
  FUZZ_CHECK(policy.find_first_of("&\"<>") == std::string::npos);
  auto directives = split(policy, "; ");
  FUZZ_CHECK(directives.size() == std::size(kCsp) + 1);
  for (std::size_t i = 0; i < std::size(kCsp); ++i) {
    FUZZ_CHECK(directives[i].rfind(std::string(kCsp[i].name) + " " + std::string(kCsp[i].sources), 0) == 0);
    FUZZ_CHECK(directives[i].find(';') == std::string::npos && directives[i].find(',') == std::string::npos);
    if (kCsp[i].name != "connect-src")
      FUZZ_CHECK(directives[i].size() == kCsp[i].name.size() + 1 + kCsp[i].sources.size());
  }
  FUZZ_CHECK(directives.back() == "script-src 'self'");

  const std::string html = "<!doctype html><html><head><script src=\"a.js\"></script></head></html>";
  const std::string page = shell::withContentPolicy(html, policy);
  const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + policy + "\">";
  FUZZ_CHECK(page.find(meta) < page.find("<script"));
  return 0;
}

/*
 * Serves the embedded UI: it resolves a request path to a stored Brotli file, decompresses that
 * file to its recorded size, and builds a Content-Security-Policy that goes into the page as a
 * meta tag in <head>. The policy is the build's directives, with the student and Supabase
 * addresses added to connect-src along with the WebSocket form of the Supabase address. A
 * script-src listing 'self' and each script digest is always added last.
 */
#include "content.h"

#include <brotli/decode.h>

namespace quillora::shell {

namespace {
int hexValue(char c) {
  // -1 tells percentDecode to leave the '%' and what follows as they are.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const context::EmbeddedFile* find(std::string_view path, std::span<const context::EmbeddedFile> files) {
  for (const auto& f : files)
    if (f.path == path) return &f;
  return nullptr;
}

// An address may only add itself to the policy, never another directive. The
// policy is an attribute value in the page, where "&#59;" reads as ';'.
bool plainAddress(std::string_view url) {
  for (char c : url)
    if (c <= ' ' || c == '"' || c == '\'' || c == ';' || c == ',' || c == '<' || c == '>' || c == '&' || c == 127)
      return false;
  return !url.empty();
}

// "http://host" -> "ws://host", "https://host" -> "wss://host".
std::string socketForm(std::string_view url) {
  if (url.starts_with("https://")) return "wss://" + std::string(url.substr(8));
  if (url.starts_with("http://")) return "ws://" + std::string(url.substr(7));
  return {};
}
}  // namespace

std::string percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Two characters must follow the '%': "a%20b" gives "a b", while "%zz" or a trailing "%4" is
    // copied unchanged.
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

const context::EmbeddedFile* lookupFile(std::string_view requestPath, std::span<const context::EmbeddedFile> files) {
  // Only one trailing slash is removed, so "/docs/" is looked up as "docs".
  if (requestPath.ends_with('/')) requestPath.remove_suffix(1);
  std::string path;
  if (requestPath.empty()) {
    path = "index.html";
  } else {
    path = percentDecode(requestPath);
    // Decoding comes first, so a leading "%2F" becomes '/' and is stripped as well.
    if (path.starts_with('/')) path.erase(0, 1);
  }
  // "/report" tries "report", then "report.html", then "report/index.html", then "index.html", so
  // an unknown path gets the index page.
  for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("index.html")})
    if (const auto* f = find(candidate, files)) return f;
  return nullptr;
}

std::string contentPolicy(const context::App& app) {
  std::string policy;
  const auto add = [&](std::string_view name, const std::string& sources) {
    if (!policy.empty()) policy += "; ";
    policy += std::string(name) + " " + sources;
  };
  for (const auto& d : app.csp) {
    std::string sources(d.sources);
    // Only connect-src gets the addresses. One that fails plainAddress is left out, not refused,
    // and the ws form is added only when the http form passed.
    if (d.name == "connect-src") {
      for (std::string_view url : {app.studentUrl, app.supabaseUrl})
        if (plainAddress(url)) sources += " " + std::string(url);
      if (const std::string ws = socketForm(app.supabaseUrl); plainAddress(app.supabaseUrl) && !ws.empty())
        sources += " " + ws;
    }
    add(d.name, sources);
  }
  std::string scripts = "'self'";
  // Two digests give "'self' 'sha256-…' 'sha256-…'".
  for (std::string_view digest : app.scriptDigests) scripts += " 'sha256-" + std::string(digest) + "'";
  add("script-src", scripts);
  return policy;
}

std::string withContentPolicy(std::string_view html, std::string_view policy) {
  const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + std::string(policy) + "\">";
  std::string out(html);
  // The policy must come before any script or style of the page.
  std::size_t at = out.find("<head");
  // The '>' after "<head" closes that tag; a page with no "<head" gets the meta tag before
  // everything else.
  if (at != std::string::npos) at = out.find('>', at);
  if (at == std::string::npos) return meta + out;
  out.insert(at + 1, meta);
  return out;
}

std::optional<std::string> decompress(const context::EmbeddedFile& file) {
  std::string out(file.rawSize, '\0');
  std::size_t outSize = out.size();
  // The buffer is exactly rawSize, so data that decodes to more fails and data that decodes to
  // less fails the size test.
  if (BrotliDecoderDecompress(file.size, file.data, &outSize, reinterpret_cast<uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      outSize != file.rawSize)
    return std::nullopt;
  return out;
}

}  // namespace quillora::shell

/*
 * Maps request paths to static files: route_static picks the teacher or student folder and the
 * file below it, matching prefixes case-insensitively but keeping the path's own case.
 * safe_relative_path turns a URL path into a relative path that stays below a folder, and
 * media_type_for gives the Content-Type from the extension.
 */
#include "paths.hpp"

#include "encoding.hpp"
#include "text.hpp"

namespace qb {

std::optional<std::string> safe_relative_path(std::string_view url_path) {
  auto decoded = url_decode(url_path, false);
  if (!decoded) return std::nullopt;
  // A second round of decoding must not reveal anything new either.
  if (decoded->find('%') != std::string::npos) {
    auto twice = url_decode(*decoded, false);
    if (!twice || twice->find("..") != std::string::npos) return std::nullopt;
  }
  std::string out;
  std::size_t pos = 0;
  const std::string& p = *decoded;
  if (p.find('\0') != std::string::npos || p.find('\\') != std::string::npos) return std::nullopt;
  // Using <= makes the text after the last slash a segment too; empty and "." segments are
  // dropped, so "/a//./b" gives "a/b" and a leading slash never makes the result absolute.
  while (pos <= p.size()) {
    std::size_t slash = p.find('/', pos);
    if (slash == std::string::npos) slash = p.size();
    std::string segment = p.substr(pos, slash - pos);
    if (segment == "..") return std::nullopt;
    if (!segment.empty() && segment != ".") {
      // Also refuses all-dot segments such as "...", while names like "a..b" pass.
      if (segment.find("..") != std::string::npos && segment.find_first_not_of('.') == std::string::npos)
        return std::nullopt;
      if (!out.empty()) out += '/';
      out += segment;
    }
    pos = slash + 1;
  }
  return out;
}

StaticRoute route_static(std::string_view path) {
  std::string lower = to_lower(path);
  StaticRoute r;
  if (lower == "/app") {
    r.site = StaticSite::teacher;
    return r;
  }
  if (lower.rfind("/app/", 0) == 0) {
    r.site = StaticSite::teacher;
    r.relative = std::string(path.substr(5));
    return r;
  }
  if (lower == "/" || lower == "/join" || lower == "/join/" || lower == "/about" || lower == "/about/" ||
      lower == "/index.html") {
    r.site = StaticSite::student;
    return r;
  }
  // One segment after /s/ or /r/, with at most a trailing slash, is the student page: "/s/ABC/"
  // matches, "/s/a/b" falls through.
  for (std::string_view prefix : {"/s/", "/r/"}) {
    if (lower.rfind(prefix, 0) == 0 && lower.size() > prefix.size()) {
      std::string_view rest = path.substr(prefix.size());
      if (rest.find('/') == std::string_view::npos || rest.find('/') == rest.size() - 1) {
        r.site = StaticSite::student;
        return r;
      }
    }
  }
  if (lower.rfind("/assets/", 0) == 0) {
    r.site = StaticSite::student;
    // Only the leading slash is dropped, so "/assets/x.js" gives "assets/x.js" below the student
    // folder.
    r.relative = std::string(path.substr(1));
    return r;
  }
  // Top-level files of the student build (icons, manifest).
  if (path.size() > 1 && path.find('/', 1) == std::string_view::npos && path.find('.') != std::string_view::npos) {
    r.site = StaticSite::student;
    r.relative = std::string(path.substr(1));
    return r;
  }
  return r;
}

std::string media_type_for(std::string_view file_name) {
  std::string lower = to_lower(file_name);
  // Only the text after the last dot counts: "a.tar.gz" gives "gz", which is unlisted, so
  // application/octet-stream.
  auto dot = lower.rfind('.');
  std::string ext = dot == std::string::npos ? "" : lower.substr(dot + 1);
  static const std::pair<const char*, const char*> types[] = {
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"txt", "text/plain; charset=utf-8"},
      {"map", "application/json"},
      {"wasm", "application/wasm"},
  };
  for (auto& [e, t] : types)
    if (ext == e) return t;
  return "application/octet-stream";
}

}  // namespace qb

#include "static_files.hpp"

#include "negotiation.hpp"
#include "paths.hpp"
#include "static_cache.hpp"

#include <filesystem>

namespace qb {

namespace fs = std::filesystem;

namespace {

// The answer for one stored file: the encoding the client takes best, or 304
// when the copy it holds is that one. Range requests get the whole file
// (allowed, and the only answer that cannot be turned into many parts).
Response file_response(const Request& req, const StaticFile& file, bool immutable) {
  auto coding = choose_coding(req[http::field::accept_encoding], file.codings());
  const StaticBody& body = file.body(coding);
  bool not_modified = etag_matches(req[http::field::if_none_match], body.etag);
  auto res = make_response(req, not_modified ? 304 : 200, not_modified ? std::string() : body.bytes,
                           not_modified ? "" : file.content_type);
  res.set(http::field::etag, body.etag);
  res.set(http::field::cache_control, immutable ? "public, max-age=31536000, immutable" : "no-cache");
  res.set(http::field::accept_ranges, "none");
  if (file.br || file.gzip) res.set(http::field::vary, "Origin, Accept-Encoding");
  if (coding != ContentCoding::identity)
    res.set(http::field::content_encoding, coding == ContentCoding::br ? "br" : "gzip");
  if (not_modified) {
    // A 304 carries no body and no length of one.
    res.erase(http::field::content_length);
  } else if (req.method() == http::verb::head) {
    res.body().clear();
    res.content_length(body.bytes.size());
  }
  return res;
}

}  // namespace

std::optional<Response> handle_static(Gateway& gw, const RequestContext& ctx) {
  auto route = route_static(ctx.path);
  if (route.site == StaticSite::none) return std::nullopt;
  auto method = ctx.req.method();
  if (method != http::verb::get && method != http::verb::head)
    return json_response(ctx.req, 405, {{"error", "method_not_allowed"}});
  fs::path teacher = fs::path(gw.cfg.root) / "dist";
  fs::path base = route.site == StaticSite::teacher ? teacher : fs::path(gw.cfg.root) / "student/dist";
  auto rel = safe_relative_path(route.relative);
  if (!rel) return json_response(ctx.req, 400, {{"error", "bad_path"}});
  std::string name = rel->empty() ? "index.html" : *rel;
  auto file = cached_static_file(base, name);
  // Teacher pages ask for their assets relative to /app/; student assets may
  // also be found in the teacher's build when both share a name.
  auto slash = rel->find_last_of('/');
  bool is_asset = rel->substr(slash == std::string::npos ? 0 : slash + 1).find('.') != std::string::npos;
  if (!file && is_asset && route.site == StaticSite::student) file = cached_static_file(teacher, *rel);
  // single-page app: the page routes itself
  if (!file && !is_asset) file = cached_static_file(base, "index.html");
  if (!file) return json_response(ctx.req, 404, {{"error", "not_found"}});
  return file_response(ctx.req, *file, rel->rfind("assets/", 0) == 0);
}

}  // namespace qb

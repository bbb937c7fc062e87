#include "static_files.hpp"

#include "paths.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qb {

namespace fs = std::filesystem;

static std::optional<std::string> read_file(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::optional<Response> handle_static(Gateway& gw, const RequestContext& ctx) {
  auto route = route_static(ctx.path);
  if (route.site == StaticSite::none) return std::nullopt;
  auto method = ctx.req.method();
  if (method != http::verb::get && method != http::verb::head)
    return json_response(ctx.req, 405, {{"error", "method_not_allowed"}});
  fs::path base = fs::path(gw.cfg.root) / (route.site == StaticSite::teacher ? "dist" : "student/dist");
  auto rel = safe_relative_path(route.relative);
  if (!rel) return json_response(ctx.req, 400, {{"error", "bad_path"}});
  fs::path file = rel->empty() ? base / "index.html" : base / *rel;
  auto content = read_file(file);
  // Teacher pages ask for their assets relative to /app/; student assets may
  // also be found in the teacher's build when both share a name.
  auto slash = rel->find_last_of('/');
  bool is_asset = rel->substr(slash == std::string::npos ? 0 : slash + 1).find('.') != std::string::npos;
  if (!content && is_asset && route.site == StaticSite::student) {
    file = fs::path(gw.cfg.root) / "dist" / *rel;
    content = read_file(file);
  }
  if (!content && !is_asset) {
    file = base / "index.html";  // single-page app: the page routes itself
    content = read_file(file);
  }
  if (!content) return json_response(ctx.req, 404, {{"error", "not_found"}});
  auto res = make_response(ctx.req, 200, std::move(*content), media_type_for(file.filename().string()));
  bool immutable = rel->rfind("assets/", 0) == 0;
  res.set(http::field::cache_control, immutable ? "public, max-age=31536000, immutable" : "no-cache");
  if (method == http::verb::head) {
    auto len = res.body().size();
    res.body().clear();
    res.content_length(len);
  }
  return res;
}

}  // namespace qb

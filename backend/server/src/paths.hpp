#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace qb {

// Turns the part of a URL path below a served folder into a relative file
// path, or nothing when it could leave the folder (".." in any spelling,
// backslashes, NUL, absolute paths).
std::optional<std::string> safe_relative_path(std::string_view url_path);

enum class StaticSite { none, teacher, student };

struct StaticRoute {
  StaticSite site = StaticSite::none;
  std::string relative;  // file below the site's folder; empty: the page itself
};

// Which served folder, if any, answers a GET for this path (without query).
StaticRoute route_static(std::string_view path);

std::string media_type_for(std::string_view file_name);

}  // namespace qb

// Static-file paths: whatever a request path turns into, the file it names
// stays below the served folder, and names no separator the folder's file
// system would read differently.
#include "check.hpp"
#include "paths.hpp"

#include <filesystem>
#include <string>

using namespace qb;

namespace {

void check_below_root(const std::string& relative) {
  FUZZ_CHECK(relative.find('\0') == std::string::npos);
  FUZZ_CHECK(relative.find('\\') == std::string::npos);
  FUZZ_CHECK(relative.empty() || relative.front() != '/');
  const std::filesystem::path root = "/srv/site";
  std::filesystem::path file = (root / relative).lexically_normal();
  std::filesystem::path inside = file.lexically_relative(root);
  FUZZ_CHECK(!inside.empty());
  FUZZ_CHECK(*inside.begin() != "..");
  for (const auto& part : std::filesystem::path(relative)) FUZZ_CHECK(part != ".." && part != ".");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (auto rel = safe_relative_path(text)) {
    check_below_root(*rel);
    // Written with no dot segments, a path already read reads the same again.
    if (rel->find('%') == std::string::npos) FUZZ_CHECK(safe_relative_path(*rel) == rel);
  }
  // The whole way a GET takes: the route picks a folder and a path below it.
  std::string path = "/" + text;
  StaticRoute route = route_static(path);
  if (route.site == StaticSite::none) {
    FUZZ_CHECK(route.relative.empty());
  } else if (auto rel = safe_relative_path(route.relative)) {
    check_below_root(*rel);
  }
  std::string type = media_type_for(text);
  FUZZ_CHECK(!type.empty() && type.find_first_of("\r\n") == std::string::npos);
  return 0;
}

/*
 * Finds an installed server's shared files from its own executable path, and checks the shape of
 * publishable keys.
 */
#include "install_paths.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace qb {

std::optional<std::filesystem::path> installed_root(const std::filesystem::path& executable) {
  const auto dir = executable.parent_path();
  // Example: /usr/libexec/quillora/quillora-backend gives /usr/share/quillora; any other layout
  // gives nullopt.
  if (dir.filename() != "quillora" || dir.parent_path().filename() != "libexec") return std::nullopt;
  return dir.parent_path().parent_path() / "share" / "quillora";
}

bool valid_publishable_key(const std::string& key) {
  static const std::string prefix = "sb_publishable_";
  // Exactly the prefix followed by 31 ASCII letters or digits.
  return key.size() == prefix.size() + 31 && key.rfind(prefix, 0) == 0 &&
         std::all_of(key.begin() + prefix.size(), key.end(), [](unsigned char c) { return std::isalnum(c); });
}

}  // namespace qb

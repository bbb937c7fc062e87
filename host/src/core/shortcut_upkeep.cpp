#include "shortcut_upkeep.h"

#include <exception>
#include <string>
#include <system_error>

#include "core/text.h"
#include "os/os.h"

namespace quillora {

namespace fs = std::filesystem;

namespace {
bool isVersion(std::string_view v) {
  int groups = 0;
  std::size_t digits = 0;
  for (char c : v) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.') {
      if (digits == 0) return false;
      ++groups;
      digits = 0;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  return groups + 1 >= 2;
}

bool entryExists(const fs::path& p) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(p, ec);
  return !ec && st.type() != fs::file_type::not_found;
}
}  // namespace

bool isStaleShortcutName(std::string_view name, std::string_view currentName) {
  if (name == currentName) return false;
  if (name == "Quillora Prototypes.lnk") return true;
  constexpr std::string_view prefix = "Quillora ", suffix = ".lnk";
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  if (name.size() < prefix.size() + suffix.size()) return false;
  return isVersion(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

std::vector<fs::path> shortcutFolders() {
  std::vector<fs::path> folders;
  if (auto desktop = os::desktopFolder()) folders.push_back(std::move(*desktop));
  if (auto appData = os::folderFromEnvironment("APPDATA"))
    folders.push_back(*appData / "Microsoft" / "Windows" / "Start Menu" / "Programs");
  return folders;
}

void tidyShortcuts(std::string_view baseTitle, const std::vector<fs::path>& folders) {
  const std::string current = std::string(baseTitle) + ".lnk";
  // The title is UTF-8; the path is built from it as such on every system.
  const fs::path currentName(std::u8string(current.begin(), current.end()));
  for (const fs::path& folder : folders) {
    const fs::path target = folder / currentName;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      // An entry that cannot be handled is passed over; the rest of the folder still is.
      try {
        // Folders are never moved or deleted, whatever their name.
        std::error_code typeError;
        if (it->is_directory(typeError) || typeError) continue;
        const fs::path entry = it->path();
        // Names the system cannot turn into text keep a replacement character,
        // so they never match and never stop the upkeep.
        if (!isStaleShortcutName(nameText(entry), current)) continue;
        std::error_code opError;
        if (!entryExists(target)) fs::rename(entry, target, opError);
        else fs::remove(entry, opError);
      } catch (const std::exception&) {
        continue;
      }
    }
  }
}

}  // namespace quillora

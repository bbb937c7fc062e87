#pragma once
// Keeps at most one program shortcut, named after the running version, in the
// Desktop and Start-menu folders.
#include <filesystem>
#include <string_view>
#include <vector>

namespace quillora {

bool isStaleShortcutName(std::string_view name, std::string_view currentName);
// Desktop first, then the Start-menu programs folder under APPDATA; each only if known.
std::vector<std::filesystem::path> shortcutFolders();
void tidyShortcuts(std::string_view baseTitle, const std::vector<std::filesystem::path>& folders);
inline void tidyShortcuts(std::string_view baseTitle) { tidyShortcuts(baseTitle, shortcutFolders()); }

}  // namespace quillora

#pragma once
#include <filesystem>
#include <optional>

namespace qb {

// The read-only files an installed server serves and applies (SQL, the web
// apps), found from the server's own path: <prefix>/libexec/quillora/quillora-backend
// reads <prefix>/share/quillora. Nothing for a server run from a build tree.
std::optional<std::filesystem::path> installed_root(const std::filesystem::path& executable);

// True for a publishable key of the form the clients carry.
bool valid_publishable_key(const std::string& key);

}  // namespace qb

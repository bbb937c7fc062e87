#include "static_cache.hpp"

#include "crypto.hpp"
#include "paths.hpp"

#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_map>

namespace qb {

namespace fs = std::filesystem;

const StaticBody& StaticFile::body(ContentCoding c) const {
  if (c == ContentCoding::br && br) return *br;
  if (c == ContentCoding::gzip && gzip) return *gzip;
  return identity;
}

namespace {

std::optional<std::string> read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A compressed copy counts only when it is at least as new as its source: a
// copy left from an earlier build must never stand in for the current file.
std::optional<StaticBody> read_encoded(const fs::path& copy, fs::file_time_type source_time, const std::string& tag,
                                       const char* suffix) {
  std::error_code ec;
  auto t = fs::last_write_time(copy, ec);
  if (ec || t < source_time) return std::nullopt;
  auto bytes = read_all(copy);
  if (!bytes) return std::nullopt;
  return StaticBody{std::move(*bytes), "\"" + tag + suffix + "\""};
}

struct Stamp {
  fs::file_time_type modified;
  std::uintmax_t size;
};

std::optional<Stamp> stamp_of(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  auto modified = fs::last_write_time(file, ec);
  if (ec) return std::nullopt;
  auto size = fs::file_size(file, ec);
  if (ec) return std::nullopt;
  return Stamp{modified, size};
}

std::shared_ptr<const StaticFile> load(const fs::path& folder, const std::string& relative, Stamp stamp) {
  auto bytes = read_all(folder / relative);
  if (!bytes) return nullptr;
  auto file = std::make_shared<StaticFile>();
  file->content_type = media_type_for(fs::path(relative).filename().string());
  file->modified = stamp.modified;
  file->size = stamp.size;
  std::string tag = sha256_hex(*bytes).substr(0, 24);
  file->identity = StaticBody{std::move(*bytes), "\"" + tag + "\""};
  fs::path copies = folder / kPrecompressedDir / relative;
  file->br = read_encoded(copies.string() + ".br", stamp.modified, tag, "-br");
  file->gzip = read_encoded(copies.string() + ".gz", stamp.modified, tag, "-gz");
  return file;
}

}  // namespace

std::shared_ptr<const StaticFile> cached_static_file(const fs::path& folder, const std::string& relative) {
  static std::mutex m;
  static std::unordered_map<std::string, std::shared_ptr<const StaticFile>> files;
  fs::path path = folder / relative;
  auto stamp = stamp_of(path);
  std::string key = path.string();
  std::lock_guard lock(m);
  if (!stamp) {
    files.erase(key);
    return nullptr;
  }
  auto it = files.find(key);
  if (it != files.end() && it->second->modified == stamp->modified && it->second->size == stamp->size)
    return it->second;
  // Loading under the lock: a cold start of a room asks for the same few files
  // at once, and each is then read once instead of once per phone.
  auto file = load(folder, relative, *stamp);
  if (file) files[key] = file;
  return file;
}

}  // namespace qb

#pragma once
// Built files held in memory with their encodings and tags, so that answering
// a phone costs no disk read and no compression. An entry is read again when
// its file on disk changes (a rebuild while the server runs).
#include "negotiation.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace qb {

struct StaticBody {
  std::string bytes;
  std::string etag;  // quoted, strong
};

struct StaticFile {
  std::string content_type;
  StaticBody identity;
  std::optional<StaticBody> br, gzip;
  std::filesystem::file_time_type modified;
  std::uintmax_t size = 0;

  AvailableCodings codings() const { return {br.has_value(), gzip.has_value()}; }
  const StaticBody& body(ContentCoding c) const;
};

// Where the build keeps the compressed copies of a folder's files:
// <folder>/.precompressed/<relative path>.br and .gz. A hidden folder, so that
// nothing that takes a whole build folder (the host's embedded files) takes them.
inline constexpr const char* kPrecompressedDir = ".precompressed";

// The file `relative` below `folder`, from memory when it is unchanged on
// disk; null when it is no regular file. Safe from any thread.
std::shared_ptr<const StaticFile> cached_static_file(const std::filesystem::path& folder, const std::string& relative);

}  // namespace qb

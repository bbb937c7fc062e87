#pragma once
// Serving the embedded UI: path look-up, content policy, decompression.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/context.h"

namespace quillora::shell {

std::string percentDecode(std::string_view s);
// The stored file for a request path, after the fallbacks; nullptr only when
// even "index.html" is missing.
const context::EmbeddedFile* lookupFile(std::string_view requestPath, std::span<const context::EmbeddedFile> files);
std::string contentPolicy(const context::App& app);
// Puts the policy into the page as the first element of <head>.
std::string withContentPolicy(std::string_view html, std::string_view policy);
std::optional<std::string> decompress(const context::EmbeddedFile& file);

}  // namespace quillora::shell

#pragma once
// File names as text: whatever the system stores, the result is valid UTF-8,
// with the replacement character (U+FFFD) where a name cannot be read.
#include <filesystem>
#include <string>
#include <string_view>

namespace quillora {

// UTF-16 code units (Windows names) to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8FromUtf16(std::u16string_view units);
// Bytes (Unix names) to UTF-8; every invalid sequence becomes U+FFFD.
std::string validUtf8(std::string_view bytes);
// A path's last part, or the whole path, as text; never throws for its content.
std::string nameText(const std::filesystem::path& path);
std::string pathText(const std::filesystem::path& path);

}  // namespace quillora

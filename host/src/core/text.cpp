/*
 * Turns file names into valid UTF-8 whatever the platform stores. UTF-16 units are paired into
 * code points and re-encoded, while raw bytes are checked sequence by sequence and either copied
 * or replaced by U+FFFD. append is the one UTF-8 encoder both paths share, and nativeText picks
 * the path by the width of the path's character type.
 */
#include "text.h"

namespace quillora {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// Standard UTF-8 lengths: below 0x80 one byte, below 0x800 two, below 0x10000 three, otherwise
// four; U+00E9 becomes C3 A9.
void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
}  // namespace

std::string utf8FromUtf16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    // A high surrogate followed by a low one makes one code point: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600.
    if (isHigh(u) && i + 1 < units.size() && isLow(units[i + 1])) {
      append(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (isHigh(u) || isLow(u)) {
      append(out, kReplacement);
    } else {
      append(out, u);
    }
  }
  return out;
}

std::string validUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    // Length and the allowed range of the second byte (no overlong forms, no
    // surrogates, nothing above U+10FFFF).
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) len = 2;
    else if (b == 0xE0) len = 3, lo = 0xA0;
    else if (b == 0xED) len = 3, hi = 0x9F;
    else if (b >= 0xE1 && b <= 0xEF) len = 3;
    else if (b == 0xF0) len = 4, lo = 0x90;
    else if (b == 0xF4) len = 4, hi = 0x8F;
    else if (b >= 0xF1 && b <= 0xF3) len = 4;
    if (len == 0) {
      append(out, kReplacement);
      ++i;
      continue;
    }
    std::size_t n = 1;
    while (n < len && i + n < bytes.size()) {
      const auto c = static_cast<unsigned char>(bytes[i + n]);
      // The second byte must lie within lo..hi and later ones within 80..BF. For E0 80 the loop
      // stops at n = 1, giving one U+FFFD, and the 80 is then read alone as another.
      if (n == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) break;
      ++n;
    }
    if (n == len) out.append(bytes.substr(i, len));
    else append(out, kReplacement);  // the maximal invalid part counts once
    i += n;
  }
  return out;
}

namespace {
std::string nativeText(const std::filesystem::path::string_type& s) {
  // A two-byte value_type, as on Windows, is read as UTF-16; anything else is read as bytes.
  if constexpr (sizeof(std::filesystem::path::value_type) == 2)
    return utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(s.data()), s.size()));
  else return validUtf8(std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
}
}  // namespace

std::string nameText(const std::filesystem::path& path) { return nativeText(path.filename().native()); }
std::string pathText(const std::filesystem::path& path) { return nativeText(path.native()); }

}  // namespace quillora

/*
 * Converts bytes to and from base64 text and decodes URL query strings. base64url_encode does the
 * work for both alphabets and writes no padding; base64_encode swaps in the standard characters
 * and pads. The decoders return std::nullopt on malformed input rather than throwing.
 */
#include "encoding.hpp"

#include <cstdint>

namespace qb {

static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string base64url_encode(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Each whole three-byte group becomes four characters; one or two leftover bytes are handled
  // below.
  while (i + 2 < data.size()) {
    std::uint32_t v = (std::uint8_t(data[i]) << 16) | (std::uint8_t(data[i + 1]) << 8) | std::uint8_t(data[i + 2]);
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
    i += 3;
  }
  // Without padding, one leftover byte yields two characters and two yield three; for example five
  // bytes give 4 + 3 = 7 characters.
  if (i + 1 == data.size()) {
    std::uint32_t v = std::uint8_t(data[i]) << 16;
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
  } else if (i + 2 == data.size()) {
    std::uint32_t v = (std::uint8_t(data[i]) << 16) | (std::uint8_t(data[i + 1]) << 8);
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
  }
  return out;
}

std::string base64_encode(std::string_view data) {
  // The URL-safe text is mapped to the standard alphabet, then padded to a multiple of four: seven
  // characters get one '='.
  std::string b = base64url_encode(data);
  for (char& c : b) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  while (b.size() % 4) b += '=';
  return b;
}

std::optional<std::string> base64url_decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
  };
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // A single trailing character carries only 6 bits, too few for a byte, so such lengths are
  // rejected; any bits left over at the end are dropped.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | std::uint32_t(v);
    bits += 6;
    // Older bits shift out of the 32-bit accumulator, but only the low pending bits are ever read.
    if (bits >= 8) {
      bits -= 8;
      out += char((acc >> bits) & 0xff);
    }
  }
  return out;
}

std::optional<std::string> url_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // A '%' needs two characters after it, so "%4" at the end is rejected.
      if (i + 2 >= text.size()) return std::nullopt;
      auto hexv = [](char h) -> int {
        if (h >= '0' && h <= '9') return h - '0';
        if (h >= 'a' && h <= 'f') return h - 'a' + 10;
        if (h >= 'A' && h <= 'F') return h - 'A' + 10;
        return -1;
      };
      int hi = hexv(text[i + 1]), lo = hexv(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += char(hi * 16 + lo);
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t pos = 0;
  // Running up to pos == size makes the text after the last '&' get read too; empty parts, as in
  // "a&&b", are skipped.
  while (pos <= query.size()) {
    std::size_t amp = query.find('&', pos);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view part = query.substr(pos, amp - pos);
    if (!part.empty()) {
      std::size_t eq = part.find('=');
      std::string_view k = part.substr(0, eq);
      // A part with no '=' gets an empty value.
      std::string_view v = eq == std::string_view::npos ? std::string_view{} : part.substr(eq + 1);
      auto dk = url_decode(k), dv = url_decode(v);
      // A pair whose key or value fails to decode is dropped silently.
      if (dk && dv) out.emplace_back(std::move(*dk), std::move(*dv));
    }
    pos = amp + 1;
  }
  return out;
}

}  // namespace qb

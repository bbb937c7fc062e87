/*
 * Encoding, hashing, randomness and query-parsing helpers built on OpenSSL and the standard
 * library. base64_encode is derived from base64url_encode by swapping the two alphabet-specific
 * characters and adding padding. random_alnum, random_token and random_uuid all draw from
 * random_bytes, which throws when OpenSSL's generator fails. parse_query decodes each pair through
 * url_decode. Apart from constant tables, the functions share no state.
 */
#include "util.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace qb {

// The URL-safe alphabet puts '-' at index 62 and '_' at 63; base64_encode swaps them for '+' and
// '/'.
static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string base64url_encode(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Each full group of three bytes becomes four 6-bit indices, and the loop stops when fewer than
  // three bytes remain.
  while (i + 2 < data.size()) {
    std::uint32_t v = (std::uint8_t(data[i]) << 16) | (std::uint8_t(data[i + 1]) << 8) | std::uint8_t(data[i + 2]);
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
    i += 3;
  }
  // One leftover byte gives two characters and two leftover bytes give three, with no '=' padding.
  // For example, "ab" (0x61 0x62) skips the loop with i=0 and becomes "YWI".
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
  // A remainder of one character carries only 6 bits, which is too few for a byte, so such text is
  // rejected. Remainders of two or three characters give one or two bytes.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) return std::nullopt;
    // Six bits are added for each character, and a byte is emitted whenever eight are ready, so at
    // most 13 low bits are ever in use. The high bits that fall off acc are never read, and bits
    // left over at the end are dropped.
    acc = (acc << 6) | std::uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += char((acc >> bits) & 0xff);
    }
  }
  return out;
}

std::string sha256_hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // EVP_Digest sets len to 32 for SHA-256, and each byte becomes two lowercase hex digits, giving
  // 64 characters.
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

std::string hmac_sha256(std::string_view key, std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(data.data()), data.size(), md,
       &len);
  // Returns the raw MAC bytes, not hex. Compare MACs with constant_time_equal.
  return std::string(reinterpret_cast<char*>(md), len);
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  // A length mismatch returns at once; only contents of equal length are compared in time that
  // does not depend on where they differ.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

static void random_bytes(unsigned char* buf, std::size_t n) {
  if (RAND_bytes(buf, int(n)) != 1) throw std::runtime_error("random source unavailable");
}

std::string random_alnum(std::size_t length) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  while (out.size() < length) {
    unsigned char buf[64];
    random_bytes(buf, sizeof buf);
    for (unsigned char b : buf) {
      // 248 is 4 × 62, the largest multiple of 62 that fits in a byte. Bytes 248-255 are therefore
      // skipped, so b % 62 picks each character equally often. The outer loop keeps refilling
      // until length is reached.
      if (b < 248 && out.size() < length) out += alphabet[b % 62];
    }
  }
  return out;
}

std::string random_token(std::size_t bytes) {
  std::string buf(bytes, '\0');
  random_bytes(reinterpret_cast<unsigned char*>(buf.data()), bytes);
  // The output is unpadded base64url, so 32 bytes give 43 characters.
  return base64url_encode(buf);
}

std::string random_uuid() {
  unsigned char b[16];
  random_bytes(b, 16);
  // Sets the version nibble to 4 and the top variant bits to 10, as random UUIDs require.
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 hex layout.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 15];
  }
  return out;
}

std::optional<std::string> url_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // A '%' needs two more characters after it; a cut-off escape such as "a%4" makes the whole
      // text invalid.
      if (i + 2 >= text.size()) return std::nullopt;
      auto hexv = [](char h) -> int {
        if (h >= '0' && h <= '9') return h - '0';
        if (h >= 'a' && h <= 'f') return h - 'a' + 10;
        if (h >= 'A' && h <= 'F') return h - 'A' + 10;
        return -1;
      };
      int hi = hexv(text[i + 1]), lo = hexv(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // A decoded byte may be any value. "%2B" yields '+', which stays a '+' because plus_is_space
      // applies only to a literal '+'.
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
  // Using <= lets an empty query or a trailing '&' end cleanly: empty parts are skipped, and amp +
  // 1 then moves past the end.
  while (pos <= query.size()) {
    std::size_t amp = query.find('&', pos);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view part = query.substr(pos, amp - pos);
    if (!part.empty()) {
      std::size_t eq = part.find('=');
      std::string_view k = part.substr(0, eq);
      // A part with no '=' gets an empty value, so "a&b=2" gives ("a","") and ("b","2").
      std::string_view v = eq == std::string_view::npos ? std::string_view{} : part.substr(eq + 1);
      auto dk = url_decode(k), dv = url_decode(v);
      // A pair whose key or value has a bad escape is dropped whole, and the other pairs are kept.
      if (dk && dv) out.emplace_back(std::move(*dk), std::move(*dv));
    }
    pos = amp + 1;
  }
  return out;
}

std::string to_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

bool iequals(std::string_view a, std::string_view b) { return a.size() == b.size() && to_lower(a) == to_lower(b); }

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::int64_t now_seconds() {
  // Uses wall-clock seconds since the Unix epoch, so the value can go backwards if the system
  // clock is reset.
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool json_depth_ok(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    // Brackets inside string literals, including those after an escaped quote, do not count toward
    // the depth.
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      // Only opening brackets are checked against the limit; the scan bounds nesting and does not
      // check that brackets match.
      if (++depth > max_depth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

std::string quote_ident(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    // An embedded quote is doubled, so a"b becomes "a""b" and cannot end the quoted identifier
    // early.
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace qb

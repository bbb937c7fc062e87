/*
 * Wraps OpenSSL for SHA-256 in lowercase hex, raw HMAC-SHA-256 bytes, length-checked constant-time
 * comparison and values drawn from RAND_bytes. Every random helper throws std::runtime_error when
 * the random source fails.
 */
#include "crypto.hpp"

#include "encoding.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace qb {

std::string sha256_hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

// Returns the raw MAC bytes, not hex; callers encode them if they need text.
std::string hmac_sha256(std::string_view key, std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(data.data()), data.size(), md,
       &len);
  return std::string(reinterpret_cast<char*>(md), len);
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  // Differing lengths return at once, so timing can show a length mismatch but not where two
  // equal-length values differ.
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
      // 248 is four times 62, so every byte below it lands on each character equally often; bytes
      // 248 to 255 are discarded and more are drawn.
      if (b < 248 && out.size() < length) out += alphabet[b % 62];
    }
  }
  return out;
}

std::string random_token(std::size_t bytes) {
  std::string buf(bytes, '\0');
  random_bytes(reinterpret_cast<unsigned char*>(buf.data()), bytes);
  return base64url_encode(buf);
}

std::string random_uuid() {
  unsigned char b[16];
  random_bytes(b, 16);
  // Sets the version nibble to 4 and the variant bits to 10, making a random RFC 4122 UUID; the
  // dashes give the 8-4-4-4-12 layout.
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 15];
  }
  return out;
}

}  // namespace qb

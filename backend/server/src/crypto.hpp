#pragma once
// Hashes, MACs, constant-time comparison and random values, all from OpenSSL.
#include <cstddef>
#include <string>
#include <string_view>

namespace qb {

std::string sha256_hex(std::string_view data);
std::string hmac_sha256(std::string_view key, std::string_view data);
bool constant_time_equal(std::string_view a, std::string_view b);
// Random text from A-Z a-z 0-9 without modulo bias.
std::string random_alnum(std::size_t length);
std::string random_token(std::size_t bytes);
std::string random_uuid();

}  // namespace qb

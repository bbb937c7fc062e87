#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qb {

std::string base64url_encode(std::string_view data);
// The standard alphabet with padding (MIME, SMTP AUTH).
std::string base64_encode(std::string_view data);
std::optional<std::string> base64url_decode(std::string_view text);
std::string sha256_hex(std::string_view data);
std::string hmac_sha256(std::string_view key, std::string_view data);
bool constant_time_equal(std::string_view a, std::string_view b);
// Random text from A-Z a-z 0-9 without modulo bias.
std::string random_alnum(std::size_t length);
std::string random_token(std::size_t bytes);
std::string random_uuid();

// Percent-decoding; '+' becomes a space only when plus_is_space.
std::optional<std::string> url_decode(std::string_view text, bool plus_is_space = true);
// Splits "a=1&b=2" into decoded pairs, keeping order and duplicates.
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query);

std::string to_lower(std::string_view s);
bool iequals(std::string_view a, std::string_view b);
bool starts_with_ci(std::string_view s, std::string_view prefix);
std::string trim(std::string_view s);
std::int64_t now_seconds();

// JSON text nested no deeper than `max_depth` (arrays and objects), so that
// parsing and printing it cannot exhaust the stack.
bool json_depth_ok(std::string_view text, int max_depth = 64);

// A PostgreSQL identifier in double quotes.
std::string quote_ident(std::string_view name);

}  // namespace qb

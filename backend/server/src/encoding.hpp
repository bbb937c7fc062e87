#pragma once
// Text encodings of bytes: base64 in both alphabets, and URL query text.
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

// Percent-decoding; '+' becomes a space only when plus_is_space.
std::optional<std::string> url_decode(std::string_view text, bool plus_is_space = true);
// Splits "a=1&b=2" into decoded pairs, keeping order and duplicates.
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query);

}  // namespace qb

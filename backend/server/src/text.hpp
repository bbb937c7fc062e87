#pragma once
// ASCII text helpers for protocol names and headers.
#include <string>
#include <string_view>

namespace qb {

std::string to_lower(std::string_view s);
bool iequals(std::string_view a, std::string_view b);
bool starts_with_ci(std::string_view s, std::string_view prefix);
std::string trim(std::string_view s);

}  // namespace qb

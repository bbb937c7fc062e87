/*
 * Case-insensitive comparison and whitespace trimming for ASCII protocol text: iequals lower-cases
 * both sides through to_lower, and starts_with_ci compares only the front of s that is as long as
 * the prefix.
 */
#include "text.hpp"

#include <algorithm>
#include <cctype>

namespace qb {

std::string to_lower(std::string_view s) {
  std::string out(s);
  // Each byte reaches std::tolower as unsigned char, so bytes above 127 are never passed as
  // negative values.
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

}  // namespace qb

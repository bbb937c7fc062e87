/*
 * Reads two request headers for static file answers: choose_coding picks brotli, gzip or identity
 * from Accept-Encoding q-values, and etag_matches compares If-None-Match tags weakly. Both split
 * on commas, trim spaces and tabs, and stop after 64 members.
 */
#include "negotiation.hpp"

#include "text.hpp"

#include <optional>

namespace qb {

namespace {

// Beyond this many list members the rest of a header is ignored: no client
// lists more, and the cost of reading a header stays fixed.
constexpr int kMaxMembers = 64;

std::string_view trim_view(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A q-value in thousandths; nullopt when malformed (the member is then skipped).
std::optional<int> parse_q(std::string_view v) {
  v = trim_view(v);
  // Only 0 or 1 with up to three decimals fits in five characters; e.g. "0.85" gives 0 + 8*100 +
  // 5*10 = 850, while "1.5" gives 1500 and is refused below.
  if (v.empty() || v.size() > 5 || (v[0] != '0' && v[0] != '1')) return std::nullopt;
  int q = (v[0] - '0') * 1000;
  if (v.size() == 1) return q;
  if (v[1] != '.') return std::nullopt;
  int scale = 100;
  for (std::size_t i = 2; i < v.size(); ++i, scale /= 10) {
    if (v[i] < '0' || v[i] > '9') return std::nullopt;
    q += (v[i] - '0') * scale;
  }
  if (q > 1000) return std::nullopt;
  return q;
}

}  // namespace

ContentCoding choose_coding(std::string_view header, AvailableCodings available) {
  // -1: not named; otherwise the q-value in thousandths.
  int br = -1, gzip = -1, star = -1;
  int members = 0;
  while (!header.empty() && members++ < kMaxMembers) {
    auto comma = header.find(',');
    std::string_view member = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view{} : header.substr(comma + 1);
    auto semi = member.find(';');
    std::string_view name = trim_view(member.substr(0, semi));
    int q = 1000;
    if (semi != std::string_view::npos) {
      std::string_view params = member.substr(semi + 1);
      auto eq = params.find('=');
      // Everything after the first ';' is read as one parameter; a member whose parameter is not a
      // valid q is skipped whole, not taken at q=1.
      if (eq == std::string_view::npos || !iequals(trim_view(params.substr(0, eq)), "q")) continue;
      auto parsed = parse_q(params.substr(eq + 1));
      if (!parsed) continue;
      q = *parsed;
    }
    if (iequals(name, "br")) br = q;
    else if (iequals(name, "gzip") || iequals(name, "x-gzip")) gzip = q;
    else if (name == "*") star = q;
  }
  // An unnamed coding takes the '*' value; with no '*' it stays -1 and is never chosen.
  if (br < 0) br = star;
  if (gzip < 0) gzip = star;
  int best = 0;
  ContentCoding choice = ContentCoding::identity;
  // Starting from best 0, q=0 refuses a coding, and gzip must beat brotli strictly, so "br;q=0.5,
  // gzip;q=0.5" gives br when both are stored.
  if (available.br && br > best) {
    best = br;
    choice = ContentCoding::br;
  }
  if (available.gzip && gzip > best) choice = ContentCoding::gzip;
  return choice;
}

bool etag_matches(std::string_view header, std::string_view etag) {
  int members = 0;
  while (!header.empty() && members++ < kMaxMembers) {
    auto comma = header.find(',');
    std::string_view tag = trim_view(header.substr(0, comma));
    header = comma == std::string_view::npos ? std::string_view{} : header.substr(comma + 1);
    if (tag == "*") return true;
    // Dropping the client's W/ makes W/"abc" equal the stored "abc".
    if (tag.size() > 2 && tag[0] == 'W' && tag[1] == '/') tag.remove_prefix(2);
    if (tag == etag) return true;
  }
  return false;
}

}  // namespace qb

/*
 * Tests content-coding negotiation from Accept-Encoding and weak entity-tag matching from
 * If-None-Match, including the bound on how much of a long header is read.
 */
#include "negotiation.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace qb;

// The highest q-value wins, and ties go to br before gzip. Names are case-insensitive and x-gzip
// counts as gzip. "*" covers codings not named, and a q-value above 1, a non-numeric q-value or
// any other parameter drops that member. Identity is the fallback even when it is refused.
TEST(Negotiation, ChoosesTheCodingByQValueThenByServerOrder) {
  const AvailableCodings both{true, true}, gzip_only{false, true}, none{};
  struct Case {
    std::string header;
    AvailableCodings available;
    ContentCoding expected;
  } cases[] = {
      {"gzip, deflate, br, zstd", both, ContentCoding::br},  // a current phone browser
      {"gzip, deflate", both, ContentCoding::gzip},
      {"gzip, deflate, br", gzip_only, ContentCoding::gzip},
      {"br", none, ContentCoding::identity},
      {"", both, ContentCoding::identity},
      {"identity", both, ContentCoding::identity},
      {"br;q=0.5, gzip;q=0.8", both, ContentCoding::gzip},
      {"br;q=0.8, gzip;q=0.8", both, ContentCoding::br},
      {"br;q=0, gzip", both, ContentCoding::gzip},
      {"br;q=0, gzip;q=0", both, ContentCoding::identity},
      {"BR, GZip", both, ContentCoding::br},
      {"x-gzip", both, ContentCoding::gzip},
      {"*", both, ContentCoding::br},
      {"*;q=0.2, br;q=0.1", both, ContentCoding::gzip},
      {"*;q=0, identity", both, ContentCoding::identity},
      {"identity;q=0", both, ContentCoding::identity},  // nothing acceptable: the whole file anyway
      {"br ; q=1.000 ,gzip", both, ContentCoding::br},
      {"br;q=2, gzip;q=0.1", both, ContentCoding::gzip},  // a malformed q-value drops its member
      {"br;q=abc", both, ContentCoding::identity},
      {"br;level=1", both, ContentCoding::identity},
      {",,, ,br", both, ContentCoding::br},
  };
  for (auto& c : cases) EXPECT_EQ(choose_coding(c.header, c.available), c.expected) << c.header;
}

TEST(Negotiation, ReadsOnlyTheFirstMembersOfAHugeHeader) {
  std::string header;
  for (int i = 0; i < 5000; ++i) header += "foo;q=0.5, ";
  // A br placed after 5000 members is never reached, so identity is chosen.
  EXPECT_EQ(choose_coding(header + "br", {true, true}), ContentCoding::identity);
  EXPECT_EQ(choose_coding("br, " + header, {true, true}), ContentCoding::br);
}

// The W/ prefix is ignored only in uppercase, tags compare case-sensitively with their quotes, and
// "*" matches anything.
TEST(Negotiation, MatchesEntityTagsWeaklyInAList) {
  const std::string tag = "\"abc-br\"";
  struct Case {
    std::string header;
    bool expected;
  } cases[] = {
      {"\"abc-br\"", true},  {"W/\"abc-br\"", true},  {"\"x\", \"y\",\"abc-br\"", true},
      {"*", true},           {"\"abc\"", false},  // another encoding's tag is another representation
      {"\"abc-gz\"", false}, {"abc-br", false},       {"", false},
      {"\"ABC-BR\"", false}, {"w/\"abc-br\"", false},
  };
  for (auto& c : cases) EXPECT_EQ(etag_matches(c.header, tag), c.expected) << c.header;
}

TEST(Negotiation, ALongTagListCostsAFixedAmount) {
  std::string header;
  for (int i = 0; i < 10000; ++i) header += "\"t" + std::to_string(i) + "\", ";
  // A match placed after 10000 tags is not found, while one at the front is.
  EXPECT_FALSE(etag_matches(header + "\"abc\"", "\"abc\""));
  EXPECT_TRUE(etag_matches("\"abc\", " + header, "\"abc\""));
}

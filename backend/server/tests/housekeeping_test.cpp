/*
 * Tests parse_duration on the housekeeping interval flag, which takes a whole count with a unit of
 * ms, s or m, or a bare count read as seconds.
 */
#include "housekeeping.hpp"

#include <gtest/gtest.h>

using namespace qb;
using std::chrono::milliseconds;

TEST(Housekeeping, IntervalFlag) {
  struct Case {
    const char* text;
    std::optional<milliseconds> want;
  };
  // Zero, negatives, an empty string, a unit alone, hours, fractions and an over-large count all
  // give nullopt rather than an interval.
  for (const Case& c : std::initializer_list<Case>{{"60s", milliseconds(60000)},
                                                   {"1s", milliseconds(1000)},
                                                   {"30", milliseconds(30000)},
                                                   {"250ms", milliseconds(250)},
                                                   {"2m", milliseconds(120000)},
                                                   {"0s", std::nullopt},
                                                   {"-5s", std::nullopt},
                                                   {"", std::nullopt},
                                                   {"s", std::nullopt},
                                                   {"5h", std::nullopt},
                                                   {"1.5s", std::nullopt},
                                                   {"99999999m", std::nullopt}})
    EXPECT_EQ(parse_duration(c.text), c.want) << c.text;
}

#include <gtest/gtest.h>

#include <string>

#include "core/text.h"
#include "os/key_repeat.h"

using namespace quillora;

TEST(NameText, Utf16NamesBecomeUtf8WithReplacementForLoneSurrogates) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"Quillora 1.6.3.lnk", "Quillora 1.6.3.lnk"},
      {u"Jos\u00e9", "Jos\xc3\xa9"},
      {u"\u65e5\u672c", "\xe6\x97\xa5\xe6\x9c\xac"},
      {u"\U0001F600.lnk", "\xf0\x9f\x98\x80.lnk"},
      {std::u16string(u"a") + char16_t(0xD800) + u"b",
       "a\xef\xbf\xbd"
       "b"},
      {std::u16string(1, char16_t(0xDC00)), "\xef\xbf\xbd"},
      {std::u16string(u"x") + char16_t(0xD83D), "x\xef\xbf\xbd"},  // cut off at the end
      {u"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(utf8FromUtf16(in), out);
}

TEST(NameText, UnixNamesKeepValidUtf8AndReplaceEachInvalidRun) {
  const std::pair<std::string, std::string> cases[] = {
      {"Quillora 1.6.3.lnk", "Quillora 1.6.3.lnk"},
      {"Jos\xc3\xa9", "Jos\xc3\xa9"},
      {"Jos\xe9.lnk", "Jos\xef\xbf\xbd.lnk"},                                    // Latin-1, not UTF-8
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                                  // overlong form
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},                  // an encoded surrogate
      {"\xe6\x97", "\xef\xbf\xbd"},                                              // cut short
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // above U+10FFFF
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(validUtf8(in), out) << in;
}

TEST(KeyRepeat, AHeldKeyIsOnePressAndOneRelease) {
  // Detectable auto-repeat: presses without releases; plain repeat: a release
  // and a press for each repeat, which the listener pairs up before this.
  const std::pair<std::vector<bool>, std::vector<bool>> cases[] = {
      {{true, true, true, true, false}, {true, false, false, false, true}},
      {{true, false, true, false}, {true, true, true, true}},
      {{false, true, false}, {false, true, true}},  // a release left over from before
  };
  for (const auto& [events, changes] : cases) {
    os::KeyRepeatFilter filter;
    std::vector<bool> seen;
    for (bool pressed : events) seen.push_back(filter.change(pressed));
    EXPECT_EQ(seen, changes);
  }
}

TEST(KeyRepeat, WithoutXkbARepeatIsAReleaseAndAPressAtOneInstant) {
  using E = os::RawKeyEvent;
  struct Case {
    std::vector<E> in;
    std::vector<std::uint32_t> keptTimes;
  };
  const Case cases[] = {
      // Held: press, then release/press pairs stamped alike, then the real release.
      {{{true, 10}, {false, 670}, {true, 670}, {false, 710}, {true, 710}, {false, 900}}, {10, 900}},
      // Two quick taps: the release and the next press differ in time.
      {{{true, 10}, {false, 60}, {true, 61}, {false, 120}}, {10, 60, 61, 120}},
      // A release at the end of what has arrived is kept.
      {{{true, 10}, {false, 670}}, {10, 670}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint32_t> kept;
    for (const E& e : os::withoutRepeatPairs(c.in)) kept.push_back(e.time);
    EXPECT_EQ(kept, c.keptTimes);
  }
}

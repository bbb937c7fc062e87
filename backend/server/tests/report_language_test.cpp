#include "report_language.hpp"
#include "report_polls.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace qb;
using nlohmann::json;

TEST(ReportLanguage, EnglishAndUnknownTagsHaveNone) {
  for (const char* tag : {"en", "", "EN", "de-DE", "xx", "../de", "de\n"})
    EXPECT_TRUE(ReportLanguage::find(tag) == nullptr) << tag;
  auto tags = report_language_tags();
  EXPECT_EQ(tags.size(), 17u);
  for (const char* tag : {"de", "pt-BR", "zh-CN", "ar", "he", "ja"})
    EXPECT_NE(std::find(tags.begin(), tags.end(), tag), tags.end()) << tag;
}

TEST(ReportLanguage, PluralsDigitsAndPercentsFollowTheLanguage) {
  struct Case {
    const char* tag;
    long long n;
    const char* row;
  };
  for (const auto& c :
       {Case{"de", 1, "1 Stimme | Offen | gestellt um {T}"}, Case{"ru", 5, "5 голосов | Открыт | задан в {T}"},
        Case{"ru", 22, "22 голоса | Открыт | задан в {T}"}, Case{"ar", 2, "{N} صوتان | مفتوح | طُرح الساعة {T}"},
        Case{"ja", 3, "3 票 | 未回答 | {T} に質問"}}) {
    auto lang = ReportLanguage::find(c.tag);
    ASSERT_TRUE(lang != nullptr) << c.tag;
    // 2025-03-03 09:05 UTC
    std::string time = lang->clock(1740992700000.0, "UTC");
    std::string row = lang->text("email.row", {{"votes", c.n},
                                               {"n", lang->count(c.n)},
                                               {"status", lang->text("report.status.open")},
                                               {"time", time}});
    std::string expected = c.row;
    expected.replace(expected.find("{T}"), 3, time);
    if (auto at = expected.find("{N}"); at != std::string::npos) expected.replace(at, 3, lang->count(c.n));
    EXPECT_EQ(row, expected) << c.tag;
  }
  // the 24-hour clock, in the language's digits
  EXPECT_EQ(ReportLanguage::find("de")->clock(1740992700000.0, "UTC"), "09:05");
  EXPECT_EQ(ReportLanguage::find("de")->clock(1740992700000.0, "Asia/Tokyo"), "18:05");
  // Arabic-Indic or Western digits, as the ICU in use writes the language's numbers
  auto ar = ReportLanguage::find("ar");
  EXPECT_EQ(ar->clock(1740992700000.0, "UTC"), ar->count(0) + ar->count(9) + ":" + ar->count(0) + ar->count(5));
  EXPECT_EQ(ReportLanguage::find("de")->percent(75), "75\u00a0%");
  EXPECT_EQ(ReportLanguage::find("de")->decimal(3.25), "3,3");
  EXPECT_EQ(ReportLanguage::find("de")->count(12345), "12345");
  EXPECT_EQ(ReportLanguage::find("de")->long_date(1740992700000.0, "Asia/Tokyo"), "Montag, 3. März 2025");
}

TEST(ReportLanguage, ArgumentsAreNeverReadAsMessages) {
  auto lang = ReportLanguage::find("fr");
  const std::string hostile = "{title} {0, plural, other {#}} '{' ''";
  EXPECT_EQ(lang->text("email.class", {{"title", hostile}}), "Cours : " + hostile);
}

TEST(ReportLanguage, PollsSectionInTheLanguage) {
  auto polls = json::parse(R"([
    {"question": "Primes?", "kind": "multiple", "quiz": true, "options": ["2", "4"], "counts": [2, 1],
     "total": 2, "correct": [0], "right": 1},
    {"question": "Hard?", "kind": "rating", "rating_max": 5, "options": [], "counts": [0, 1, 0, 0, 1], "total": 2,
     "mean": 3.5, "low_label": "leicht"},
    {"question": "Nichts?", "kind": "text", "options": [], "counts": [], "total": 0, "answers": []}
  ])");
  auto de = ReportLanguage::find("de");
  EXPECT_EQ(
      polls_section(polls, de.get()),
      "Umfragen\n--------\n"
      "\n1. Primes?\n   Mehrfachauswahl (Quiz) | 2 Antworten\n   - 2: 2 (100\u00a0%) - richtig\n   - 4: 1 (50\u00a0%)\n"
      "   Quiz-Ergebnis: 50\u00a0% richtig (1 von 2)\n"
      "\n2. Hard?\n   Bewertung | 2 Antworten\n   - 1: 0 (0\u00a0%)\n   - 2: 1 (50\u00a0%)\n   - 3: 0 (0\u00a0%)\n"
      "   - 4: 0 (0\u00a0%)\n   - 5: 1 (50\u00a0%)\n   Mittelwert 3,5 (1 = leicht, 5 = -)\n"
      "\n3. Nichts?\n   Freitext | 0 Antworten\n   Keine Antworten.\n");
}

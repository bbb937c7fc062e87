#include "report_polls.hpp"
#include "word_cloud.hpp"

#include <gtest/gtest.h>

using namespace qb;
using nlohmann::json;

TEST(ReportPolls, NoPollsNoSection) {
  EXPECT_EQ(polls_section(json::array()), "");
  EXPECT_EQ(polls_section(json()), "");
}

TEST(ReportPolls, EveryKindWithCountsSharesScoreMeanAndAnswers) {
  auto polls = json::parse(R"([
    {"question": "Clear?", "options": ["Yes", "No"], "counts": [3, 1], "total": 4},
    {"question": "Primes?", "kind": "multiple", "quiz": true, "options": ["2", "4", "7"], "counts": [2, 1, 2],
     "total": 2, "correct": [0, 2], "right": 1},
    {"question": "Hard?", "kind": "rating", "rating_max": 5, "options": [], "counts": [0, 1, 0, 0, 1], "total": 2,
     "mean": 3.5, "low_label": "Easy", "high_label": "Hard"},
    {"question": "Один?", "kind": "text", "options": [], "counts": [], "total": 3,
     "answers": [{"text": "сила", "count": 2}, {"text": "gravity", "count": 1}]},
    {"question": "Nothing?", "kind": "text", "options": [], "counts": [], "total": 0, "answers": []}
  ])");
  EXPECT_EQ(polls_section(polls),
            "Polls\n-----\n"
            "\n1. Clear?\n   Single choice | 4 votes\n   - Yes: 3 (75%)\n   - No: 1 (25%)\n"
            "\n2. Primes?\n   Multiple choice quiz | 2 answers\n   - 2: 2 (100%) - correct\n   - 4: 1 (50%)\n"
            "   - 7: 2 (100%) - correct\n   Quiz score: 50% right (1 of 2)\n"
            "\n3. Hard?\n   Rating | 2 answers\n   - 1: 0 (0%)\n   - 2: 1 (50%)\n   - 3: 0 (0%)\n   - 4: 0 (0%)\n"
            "   - 5: 1 (50%)\n   Mean 3.5 (1 = Easy, 5 = Hard)\n"
            "\n4. Один?\n   Open text | 3 answers\n   - сила: 2\n   - gravity: 1\n"
            "\n5. Nothing?\n   Open text | 0 answers\n   No answers.\n");
}

TEST(ReportPolls, OpenTextListsTheCloudsTermsWithoutStopWords) {
  auto polls = json::parse(R"([
    {"question": "Where?", "kind": "text", "options": [], "counts": [], "total": 9,
     "answers": [{"text": "the", "count": 4, "lang": "en"}, {"text": "The Moon", "count": 2, "lang": "en"},
                 {"text": "la lune", "count": 2, "lang": "fr"}, {"text": "moon", "count": 1, "lang": "en"}]},
    {"question": "Only?", "kind": "text", "options": [], "counts": [], "total": 1,
     "answers": [{"text": "and the", "count": 1, "lang": "en"}]}
  ])");
  EXPECT_EQ(polls_section(polls),
            "Polls\n-----\n"
            "\n1. Where?\n   Open text | 9 answers\n   - moon: 3\n   - lune: 2\n"
            "\n2. Only?\n   Open text | 1 answer\n   No answers.\n");
}

TEST(ReportPolls, OpenTextListIsCutAtTheReportLength) {
  json answers = json::array();
  for (int i = 0; i < 40; ++i) answers.push_back({{"text", "word" + std::to_string(100 + i)}, {"count", 1}});
  auto section = polls_section(
      json::array({{{"question", "Q"}, {"kind", "text"}, {"total", 40}, {"answers", answers}}}));
  std::size_t listed = 0;
  for (std::size_t at = section.find("   - "); at != std::string::npos; at = section.find("   - ", at + 1)) ++listed;
  EXPECT_EQ(listed, report_ranked_terms());
  auto last = [](std::size_t n) { return "word" + std::to_string(100 + n - 1); };
  EXPECT_NE(section.find("   - " + last(report_ranked_terms()) + ": 1\n"), std::string::npos);
  EXPECT_EQ(section.find(last(report_ranked_terms() + 1)), std::string::npos);
}

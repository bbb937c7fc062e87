#include "report_polls.hpp"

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

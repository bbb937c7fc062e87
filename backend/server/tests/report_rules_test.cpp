#include "report_rules.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace qb;

TEST(ReportRules, EmbeddedRulesReadAsTheReportUsesThem) {
  const ReportRules& r = report_rules();
  EXPECT_EQ(r.order_by, "votes_count desc, created_at asc, id asc");
  EXPECT_EQ(r.summary_line({3, 1, 2, 9}), "3 questions, 1 answered, 2 still open, 9 votes");
  EXPECT_EQ(r.summary_line({1, 0, 1, 1}), "1 question, 0 answered, 1 still open, 1 vote");
  EXPECT_EQ(r.summary_line({0, 0, 0, 0}), "0 questions, 0 answered, 0 still open, 0 votes");
  EXPECT_EQ(r.count_of(5, r.vote), "5 votes");
  EXPECT_EQ(r.status_word("answered"), "Answered");
  EXPECT_EQ(r.status_word("active"), "Open");
  EXPECT_EQ(r.heading, "Questions, most voted first");
  EXPECT_EQ(r.empty, "No questions in this class.");
  EXPECT_EQ(r.footer, "Anonymous questions from Quillora Prototypes. Students are not identified.");
}

TEST(ReportRules, HiddenNote) {
  const ReportRules& r = report_rules();
  EXPECT_EQ(r.hidden_text(0), "");
  EXPECT_EQ(r.hidden_text(1), "1 question was hidden by the teacher and is not listed.");
  EXPECT_EQ(r.hidden_text(12), "12 questions were hidden by the teacher and are not listed.");
}

// The order is written into SQL, so a rule naming anything but the known columns is refused.
TEST(ReportRules, RefusesRulesThatCannotBeUsed) {
  const std::string rest =
      R"("words":{"question":{"one":"q","many":"qs"},"vote":{"one":"v","many":"vs"}},"summary":[],)"
      R"("heading":"h","empty":"e","status":{"answered":"A","open":"O"},)"
      R"("hiddenNote":{"one":"{n}","many":"{n}"},"heldNote":{"one":"{n}","many":"{n}"},"reply":"r","footer":"f"})";
  EXPECT_NO_THROW(parse_report_rules(R"({"order":[{"column":"id","direction":"asc"}],)" + rest));
  for (std::string order : {R"([{"column":"body; drop table x","direction":"asc"}])",
                            R"([{"column":"id","direction":"asc nulls first"}])", R"([])", R"("id")"})
    EXPECT_THROW(parse_report_rules(R"({"order":)" + order + "," + rest), std::runtime_error) << order;
  EXPECT_THROW(parse_report_rules("{}"), std::runtime_error);
  EXPECT_THROW(parse_report_rules("not json"), std::runtime_error);
}

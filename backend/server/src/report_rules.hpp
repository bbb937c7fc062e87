#pragma once
// The class report's rules shared with the web apps' PDF report: the order of
// the listed questions, the counts and their plurals, the status words, the
// hidden-question note and the footer. They come from model/src/report.json,
// embedded at build time, so both reports read one source.

#include <string>
#include <vector>

namespace qb {

struct ReportCounts {
  long long listed = 0, answered = 0, open = 0, votes = 0;
};

struct ReportRules {
  struct Forms {
    std::string one, many;
  };
  struct SummaryItem {
    std::string count;  // listed | answered | open | votes
    Forms label;        // the same text twice where the label has no plural
  };
  /// The ORDER BY list over public.questions columns, e.g. "votes_count desc, created_at asc, id asc".
  std::string order_by;
  Forms question, vote;
  std::vector<SummaryItem> summary;
  std::string heading, empty, answered, open, footer;
  std::string reply;  // the label before the teacher's reply
  Forms hidden_note;  // "{n}" stands for the count
  Forms held_note;    // the same when some of them still wait for review

  /// "1 vote", "2 votes".
  std::string count_of(long long n, const Forms& word) const;
  /// "3 questions, 1 answered, 2 still open, 9 votes".
  std::string summary_line(const ReportCounts& counts) const;
  /// Empty when nothing is left out; `hidden` counts hidden and pending questions, `pending` the latter.
  std::string hidden_text(long long hidden, long long pending = 0) const;
  const std::string& status_word(const std::string& status) const;
};

/// Reads rules in report.json's form; throws std::runtime_error when one is missing or not allowed.
ReportRules parse_report_rules(const std::string& json);

/// The rules this build embeds, read once.
const ReportRules& report_rules();

}  // namespace qb

#pragma once
// The e-mailed report's words in the teacher's language. The texts are the web apps' report
// catalogues, embedded at build time; ICU formats them (the same message syntax and CLDR
// plural rules as the pages) and writes numbers, dates and times by the language's rules.
// English is not here: the English report keeps the shared report rules it always had.

#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace qb {

using MessageArg = std::variant<long long, std::string>;
using MessageArgs = std::vector<std::pair<std::string, MessageArg>>;

class ReportLanguage {
 public:
  /// The language named by one of the catalogues' tags ("de", "pt-BR"); null for English or
  /// any other text, so that the caller writes the English report.
  static std::unique_ptr<const ReportLanguage> find(const std::string& tag);

  virtual ~ReportLanguage() = default;
  virtual const std::string& tag() const = 0;
  /// The message with its arguments; strings are put in as they are, never read as syntax.
  virtual std::string text(const std::string& key, const MessageArgs& args = {}) const = 0;
  /// A count without grouping, in the language's digits.
  virtual std::string count(long long n) const = 0;
  /// A whole percentage ("75 %" in German).
  virtual std::string percent(long long n) const = 0;
  /// One decimal place.
  virtual std::string decimal(double x) const = 0;
  /// The full date, a shorter one for the subject, and the time on the 24-hour clock, at
  /// `epoch_ms` in the IANA zone `zone`.
  virtual std::string long_date(double epoch_ms, const std::string& zone) const = 0;
  virtual std::string short_date(double epoch_ms, const std::string& zone) const = 0;
  virtual std::string clock(double epoch_ms, const std::string& zone) const = 0;
};

/// The tags of every embedded catalogue.
std::vector<std::string> report_language_tags();

}  // namespace qb

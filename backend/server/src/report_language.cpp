/*
 * Formats the e-mailed report's texts, numbers, dates and times for one language through ICU.
 * ReportLanguage::find looks a tag up among the generated catalogues. On an exact match it builds
 * an IcuLanguage, which parses that catalogue's JSON into a key-to-message map and prepares its
 * locale, number formatters and clock pattern once. After that, each call formats one value: text
 * builds a MessageFormat from the stored pattern, the number methods share one static helper, and
 * the date methods share another that sets the time zone per call. Every ICU failure becomes a
 * std::runtime_error naming the step and ICU's error name.
 */
#include "report_language.hpp"

#include "report_catalogues.hpp"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/measunit.h>
#include <unicode/msgfmt.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <nlohmann/json.hpp>

#include <map>
#include <stdexcept>

namespace qb {

namespace {

namespace num = icu::number;

std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

icu::UnicodeString unicode(const std::string& s) { return icu::UnicodeString::fromUTF8(s); }

// Any failing ICU status becomes an exception, so no method goes on with a half-built formatter;
// warning statuses pass, since U_FAILURE is false for them.
void check(UErrorCode status, const char* what) {
  if (U_FAILURE(status)) throw std::runtime_error(std::string("report language: ") + what + ": " + u_errorName(status));
}

class IcuLanguage final : public ReportLanguage {
 public:
  IcuLanguage(std::string tag, const char* catalogue) : tag_(std::move(tag)) {
    UErrorCode status = U_ZERO_ERROR;
    locale_ = icu::Locale::forLanguageTag(tag_, status);
    check(status, "language tag");
    // A malformed catalogue throws from parse, and a value that is not a string throws from get,
    // so the map only ever holds string patterns.
    auto j = nlohmann::json::parse(catalogue);
    for (const auto& [key, value] : j.items()) messages_[key] = value.get<std::string>();
    // The other two formatters are derived from this one, so none of them groups digits: 12345
    // stays one run of digits.
    counts_ = num::NumberFormatter::withLocale(locale_).grouping(UNUM_GROUPING_OFF);
    // Percent as a unit scales nothing: percent(75) writes 75 with the locale's percent sign and
    // spacing, not 7500.
    percents_ = counts_.unit(icu::MeasureUnit::getPercent());
    // halves away from zero, as the pages' Intl writes them in the PDF
    decimals_ = counts_.precision(num::Precision::fixedFraction(1)).roundingMode(UNUM_ROUND_HALFUP);
    std::unique_ptr<icu::DateTimePatternGenerator> patterns(
        icu::DateTimePatternGenerator::createInstance(locale_, status));
    check(status, "time pattern");
    // The generator orders and separates hours and minutes for this locale from the skeleton; HH
    // keeps the 24-hour clock whatever the locale prefers.
    clock_pattern_ = patterns->getBestPattern(icu::UnicodeString(u"HHmm"), status);
    check(status, "time pattern");
  }

  const std::string& tag() const override { return tag_; }

  std::string text(const std::string& key, const MessageArgs& args) const override {
    auto found = messages_.find(key);
    // A key missing from the catalogue is an error rather than an empty text.
    if (found == messages_.end()) throw std::runtime_error("report language: no message " + key);
    UErrorCode status = U_ZERO_ERROR;
    icu::MessageFormat format(unicode(found->second), locale_, status);
    check(status, key.c_str());
    std::vector<icu::UnicodeString> names;
    std::vector<icu::Formattable> values;
    for (const auto& [name, value] : args) {
      names.push_back(unicode(name));
      // Integers go in as int64 so that plural and number arguments can apply CLDR rules to them;
      // strings go in as values, so braces inside them are never read as syntax.
      if (const auto* n = std::get_if<long long>(&value)) values.emplace_back(static_cast<int64_t>(*n));
      else values.emplace_back(unicode(std::get<std::string>(value)));
    }
    icu::UnicodeString out;
    // Arguments are passed by name; names and values stay in step because both vectors grow in the
    // same loop.
    format.format(names.data(), values.data(), static_cast<int32_t>(values.size()), out, status);
    check(status, key.c_str());
    return utf8(out);
  }

  // Counts and percents pass through a double, which holds every whole value up to 2^53 exactly.
  std::string count(long long n) const override { return number(counts_, static_cast<double>(n)); }
  std::string percent(long long n) const override { return number(percents_, static_cast<double>(n)); }
  std::string decimal(double x) const override { return number(decimals_, x); }

  std::string long_date(double ms, const std::string& zone) const override {
    return date(std::unique_ptr<icu::DateFormat>(icu::DateFormat::createDateInstance(icu::DateFormat::kFull, locale_)),
                ms, zone);
  }
  std::string short_date(double ms, const std::string& zone) const override {
    return date(std::unique_ptr<icu::DateFormat>(icu::DateFormat::createDateInstance(icu::DateFormat::kLong, locale_)),
                ms, zone);
  }
  std::string clock(double ms, const std::string& zone) const override {
    UErrorCode status = U_ZERO_ERROR;
    // A new SimpleDateFormat is made from the stored pattern on each call, because date takes
    // ownership of the format and changes its time zone.
    auto format = std::make_unique<icu::SimpleDateFormat>(clock_pattern_, locale_, status);
    check(status, "time format");
    return date(std::move(format), ms, zone);
  }

 private:
  static std::string number(const num::LocalizedNumberFormatter& f, double x) {
    UErrorCode status = U_ZERO_ERROR;
    auto out = f.formatDouble(x, status).toString(status);
    check(status, "number");
    return utf8(out);
  }

  // Takes ownership of the format; createDateInstance can return null, and that case throws here
  // instead of being dereferenced.
  static std::string date(std::unique_ptr<icu::DateFormat> format, double ms, const std::string& zone) {
    if (!format) throw std::runtime_error("report language: no date format");
    // adoptTimeZone takes ownership of the zone; an ID that ICU does not know yields its unknown
    // zone, which behaves like GMT.
    format->adoptTimeZone(icu::TimeZone::createTimeZone(unicode(zone)));
    icu::UnicodeString out;
    // The argument is epoch milliseconds, the same unit UDate holds, so the cast changes only the
    // type.
    format->format(static_cast<UDate>(ms), out);
    return utf8(out);
  }

  std::string tag_;
  icu::Locale locale_;
  std::map<std::string, std::string> messages_;
  num::LocalizedNumberFormatter counts_, percents_, decimals_;
  icu::UnicodeString clock_pattern_;
};

}  // namespace

// Tags must match exactly, so "pt-br" does not find "pt-BR"; each call builds and parses a fresh
// language object.
std::unique_ptr<const ReportLanguage> ReportLanguage::find(const std::string& tag) {
  for (const auto& [name, catalogue] : generated::kReportCatalogues)
    if (tag == name) return std::make_unique<IcuLanguage>(name, catalogue);
  return nullptr;
}

// Tags come in the order of the generated catalogue table.
std::vector<std::string> report_language_tags() {
  std::vector<std::string> tags;
  for (const auto& entry : generated::kReportCatalogues) tags.emplace_back(entry.first);
  return tags;
}

}  // namespace qb

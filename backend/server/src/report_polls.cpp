/*
 * Writes the plain-text Polls section of the class report from a JSON array of polls, either
 * through a ReportLanguage or, when lang is null, in fixed English. polls_section numbers each
 * poll and writes its kind and answer total. It then writes a body chosen by kind: ranked cloud
 * terms for open text, one row per scale step plus a mean for ratings, and one row per option,
 * with correct ones marked, otherwise. A quiz that carries a right count ends with a score line.
 * Small helpers read JSON fields loosely, turn missing or mistyped values into 0 or an empty
 * string, and share the percent rounding used on every row.
 */
#include "report_polls.hpp"

#include "word_cloud.hpp"

#include <cstdio>
#include <set>

namespace qb {

namespace {

// Whole percent with halves rounded up, as the screens show it.
long long percent(long long count, long long total) {
  // A zero or negative total gives 0 instead of dividing by zero.
  if (total <= 0) return 0;
  // Adding half the divisor before integer division rounds halves up: 1 of 8 is (200 + 8) / 16 =
  // 13 for 12.5 %, and 1 of 3 is 203 / 6 = 33.
  return (200 * count + total) / (2 * total);
}

// Every count but 1 takes the "s", so 0 gives "0 votes".
std::string plural(long long n, const std::string& word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// Null, strings and other non-numbers read as 0; get<long long> truncates a fractional number
// toward zero.
long long number(const nlohmann::json& v) { return v.is_number() ? v.get<long long>() : 0; }

std::string text(const nlohmann::json& p, const char* key) {
  return p.contains(key) && p[key].is_string() ? p[key].get<std::string>() : std::string();
}

// A count and a share as the language writes them; English as it always has.
std::string count_in(const ReportLanguage* lang, long long n) { return lang ? lang->count(n) : std::to_string(n); }
std::string percent_in(const ReportLanguage* lang, long long n) {
  return lang ? lang->percent(n) : std::to_string(n) + "%";
}

// Under a heading, as many dashes as it has characters.
std::string underline(const std::string& heading) {
  std::size_t n = 0;
  // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so a two-byte letter such
  // as "Ü" adds one dash, not two.
  for (unsigned char c : heading) n += (c & 0xC0) != 0x80;
  return std::string(n, '-');
}

}  // namespace

std::string polls_section(const nlohmann::json& polls, const ReportLanguage* lang) {
  // Anything but a non-empty array gives no section at all, not even the heading.
  if (!polls.is_array() || polls.empty()) return "";
  std::string heading = lang ? lang->text("report.polls") : "Polls";
  std::string b = heading + "\n" + underline(heading) + "\n";
  int n = 0;
  for (const auto& p : polls) {
    std::string kind = text(p, "kind");
    if (kind.empty()) kind = "single";
    bool quiz = p.value("quiz", false);
    long long total = number(p.value("total", nlohmann::json()));
    // Used only on the English path; any kind not listed here is labelled single choice.
    std::string kind_label = kind == "multiple" ? "Multiple choice"
                             : kind == "rating" ? "Rating"
                             : kind == "text"   ? "Open text"
                                                : "Single choice";
    b += "\n" + count_in(lang, ++n) + ". " + text(p, "question") + "\n";
    if (lang) {
      // The message key is built from the kind, so every kind the polls carry needs a
      // report.poll.<kind> entry in the catalogue, or text throws.
      std::string name = lang->text("report.poll." + kind);
      if (quiz) name = lang->text("report.poll.quiz", {{"kind", name}});
      // count carries the raw number for plural choice, while n carries it already written in the
      // language's digits.
      b += "   " +
           lang->text(kind == "single" ? "email.poll.votes" : "email.poll.answers",
                      {{"kind", name}, {"count", total}, {"n", lang->count(total)}}) +
           "\n";
    } else {
      b += "   " + kind_label + (quiz ? " quiz" : "") + " | " + plural(total, kind == "single" ? "vote" : "answer") +
           "\n";
    }
    // Correct answers are option indexes; non-numeric entries read as index 0.
    std::set<long long> correct;
    if (p.contains("correct") && p["correct"].is_array())
      for (const auto& c : p["correct"]) correct.insert(number(c));
    // Without a counts array, every row below shows 0.
    const auto& counts = p.contains("counts") && p["counts"].is_array() ? p["counts"] : nlohmann::json::array();
    auto count_at = [&](std::size_t i) { return i < counts.size() ? number(counts[i]) : 0; };
    if (kind == "text") {
      // The cloud's ranked terms, as the PDF lists them.
      auto terms = cloud_terms(p.contains("answers") ? p["answers"] : nlohmann::json());
      if (terms.empty()) b += "   " + (lang ? lang->text("report.poll.noAnswers") : "No answers.") + "\n";
      // At most report_ranked_terms() terms are listed, in the order cloud_terms returns them.
      for (std::size_t i = 0; i < terms.size() && i < report_ranked_terms(); ++i)
        b += "   - " + terms[i].term + ": " + count_in(lang, terms[i].count) + "\n";
    } else if (kind == "rating") {
      // A missing rating_max means a 1-to-5 scale, and a maximum of 0 or less writes no rows;
      // counts[0] belongs to rating 1.
      long long max = number(p.value("rating_max", 5));
      for (long long v = 1; v <= max; ++v) {
        long long c = count_at(static_cast<std::size_t>(v - 1));
        b += "   - " + count_in(lang, v) + ": " + count_in(lang, c) + " (" + percent_in(lang, percent(c, total)) +
             ")\n";
      }
      std::string note;
      if (p.contains("mean") && p["mean"].is_number()) {
        char mean[32];
        // The English mean has one decimal and a period, for example "Mean 3.5"; the language path
        // formats the same value with its own decimal.
        std::snprintf(mean, sizeof mean, "%.1f", p["mean"].get<double>());
        note = lang ? lang->text("report.poll.mean", {{"mean", lang->decimal(p["mean"].get<double>())}})
                    : std::string("Mean ") + mean;
      } else {
        note = lang ? lang->text("report.poll.noRatings") : "No ratings.";
      }
      std::string low = text(p, "low_label"), high = text(p, "high_label");
      // When at least one label exists, the missing one shows as "-", giving for example "Mean 3.5
      // (1 = Bad, 5 = -)".
      if (!low.empty() || !high.empty()) {
        low = low.empty() ? "-" : low;
        high = high.empty() ? "-" : high;
        note = lang ? lang->text("report.poll.scale",
                                 {{"note", note}, {"low", low}, {"max", lang->count(max)}, {"high", high}})
                    : note + " (1 = " + low + ", " + std::to_string(max) + " = " + high + ")";
      }
      b += "   " + note + "\n";
    } else if (p.contains("options") && p["options"].is_array()) {
      for (std::size_t i = 0; i < p["options"].size(); ++i) {
        long long c = count_at(i);
        // An option that is not a string shows as an empty label before its count.
        std::string row = (p["options"][i].is_string() ? p["options"][i].get<std::string>() : std::string()) + ": " +
                          count_in(lang, c) + " (" + percent_in(lang, percent(c, total)) + ")";
        // Options are matched by index, so a correct list of [1] marks the second option.
        if (correct.count(static_cast<long long>(i)))
          row = lang ? lang->text("email.poll.correct", {{"row", row}}) : row + " - correct";
        b += "   - " + row + "\n";
      }
    }
    // The score line needs a numeric right; with the same rounding, 7 right of 9 gives (1400 + 9)
    // / 18 = 78 %.
    if (quiz && p.contains("right") && p["right"].is_number()) {
      long long right = number(p["right"]);
      if (lang)
        b += "   " +
             lang->text("report.poll.score", {{"share", lang->percent(percent(right, total))},
                                              {"right", lang->count(right)},
                                              {"total", lang->count(total)}}) +
             "\n";
      else
        b += "   Quiz score: " + std::to_string(percent(right, total)) + "% right (" + std::to_string(right) + " of " +
             std::to_string(total) + ")\n";
    }
  }
  return b;
}

}  // namespace qb

/*
 * Reads the report rules shared with the PDF report from JSON into a ReportRules value, then uses
 * them to write counts, the summary line and the hidden-question note. parse_report_rules checks
 * each field as it reads it. It throws std::runtime_error on anything missing, mistyped or outside
 * its allowed values, so any ReportRules it returns is complete. report_rules parses the embedded
 * text on first use, and every later caller shares that one value.
 */
#include "report_rules.hpp"

#include "report_rules_json.hpp"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace qb {

namespace {

using nlohmann::json;

// Throws unless j is an object holding a string under key, so callers never see a default.
std::string text_at(const json& j, const char* key) {
  if (!j.is_object() || !j.contains(key) || !j[key].is_string())
    throw std::runtime_error(std::string("report rules: missing text ") + key);
  return j[key].get<std::string>();
}

ReportRules::Forms forms_at(const json& j, const char* key) {
  if (!j.is_object() || !j.contains(key)) throw std::runtime_error(std::string("report rules: missing ") + key);
  return {text_at(j[key], "one"), text_at(j[key], "many")};
}

// The order becomes SQL: only these columns and directions may appear in it.
std::string order_clause(const json& order) {
  // An empty or missing order is refused, so the built clause is never empty.
  if (!order.is_array() || order.empty()) throw std::runtime_error("report rules: missing order");
  std::string out;
  for (const auto& key : order) {
    std::string column = text_at(key, "column"), direction = text_at(key, "direction");
    if (column != "votes_count" && column != "created_at" && column != "id")
      throw std::runtime_error("report rules: order by an unknown column");
    if (direction != "asc" && direction != "desc") throw std::runtime_error("report rules: unknown direction");
    // Example: [{"column":"votes_count","direction":"desc"},{"column":"id","direction":"asc"}]
    // becomes "votes_count desc, id asc".
    out += (out.empty() ? "" : ", ") + column + " " + direction;
  }
  return out;
}

std::string with_count(std::string text, long long n) {
  auto at = text.find("{n}");
  // Only the first "{n}" is replaced; a text without one comes back unchanged.
  if (at != std::string::npos) text.replace(at, 3, std::to_string(n));
  return text;
}

}  // namespace

std::string ReportRules::count_of(long long n, const Forms& word) const {
  return std::to_string(n) + " " + (n == 1 ? word.one : word.many);
}

std::string ReportRules::summary_line(const ReportCounts& c) const {
  std::string out;
  for (const auto& item : summary) {
    // Any name other than the first three reads votes; parsing admits only the four names.
    long long n = item.count == "listed"     ? c.listed
                  : item.count == "answered" ? c.answered
                  : item.count == "open"     ? c.open
                                             : c.votes;
    out += (out.empty() ? "" : ", ") + count_of(n, item.label);
  }
  return out;
}

std::string ReportRules::hidden_text(long long hidden, long long pending) const {
  // A zero or negative hidden count gives no note.
  if (hidden <= 0) return {};
  // Pending questions switch to the held note, and the hidden count picks the form: hidden 2 with
  // pending 1 uses held_note.many with "{n}" set to 2.
  const Forms& note = pending > 0 ? held_note : hidden_note;
  return with_count(hidden == 1 ? note.one : note.many, hidden);
}

const std::string& ReportRules::status_word(const std::string& status) const {
  // Any status other than "answered" reads as open.
  return status == "answered" ? answered : open;
}

ReportRules parse_report_rules(const std::string& text) {
  // The non-throwing parse returns a discarded value on bad text, which the next line turns into
  // this file's own error.
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) throw std::runtime_error("report rules: not a JSON object");
  ReportRules r;
  r.order_by = order_clause(j.value("order", json()));
  const json words = j.value("words", json());
  r.question = forms_at(words, "question");
  r.vote = forms_at(words, "vote");
  const json summary = j.value("summary", json());
  if (!summary.is_array()) throw std::runtime_error("report rules: missing summary");
  for (const auto& item : summary) {
    std::string count = text_at(item, "count");
    if (count != "listed" && count != "answered" && count != "open" && count != "votes")
      throw std::runtime_error("report rules: unknown count " + count);
    ReportRules::Forms label;
    // "word" names an entry of words and takes its plural forms; a fixed "label" fills both forms
    // with the same text.
    if (item.contains("word")) {
      label = forms_at(words, text_at(item, "word").c_str());
    } else {
      std::string fixed = text_at(item, "label");
      label = {fixed, fixed};
    }
    r.summary.push_back({count, label});
  }
  r.heading = text_at(j, "heading");
  r.empty = text_at(j, "empty");
  const json status = j.value("status", json());
  r.answered = text_at(status, "answered");
  r.open = text_at(status, "open");
  r.hidden_note = forms_at(j, "hiddenNote");
  r.held_note = forms_at(j, "heldNote");
  r.footer = text_at(j, "footer");
  r.reply = text_at(j, "reply");
  return r;
}

const ReportRules& report_rules() {
  // The static is built once, on the first call; if parsing throws, the exception reaches that
  // caller and the next call tries again.
  static const ReportRules rules = parse_report_rules(generated::kReportRulesJson);
  return rules;
}

}  // namespace qb

#include "report_polls.hpp"

#include "word_cloud.hpp"

#include <cstdio>
#include <set>

namespace qb {

namespace {

// Whole percent with halves rounded up, as the screens show it.
long long percent(long long count, long long total) {
  if (total <= 0) return 0;
  return (200 * count + total) / (2 * total);
}

std::string plural(long long n, const std::string& word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

long long number(const nlohmann::json& v) { return v.is_number() ? v.get<long long>() : 0; }

std::string text(const nlohmann::json& p, const char* key) {
  return p.contains(key) && p[key].is_string() ? p[key].get<std::string>() : std::string();
}

}  // namespace

std::string polls_section(const nlohmann::json& polls) {
  if (!polls.is_array() || polls.empty()) return "";
  std::string b = "Polls\n-----\n";
  int n = 0;
  for (const auto& p : polls) {
    std::string kind = text(p, "kind");
    if (kind.empty()) kind = "single";
    bool quiz = p.value("quiz", false);
    long long total = number(p.value("total", nlohmann::json()));
    std::string kind_label = kind == "multiple" ? "Multiple choice"
                             : kind == "rating" ? "Rating"
                             : kind == "text"   ? "Open text"
                                                : "Single choice";
    b += "\n" + std::to_string(++n) + ". " + text(p, "question") + "\n";
    b += "   " + kind_label + (quiz ? " quiz" : "") + " | " + plural(total, kind == "single" ? "vote" : "answer") +
         "\n";
    std::set<long long> correct;
    if (p.contains("correct") && p["correct"].is_array())
      for (const auto& c : p["correct"]) correct.insert(number(c));
    const auto& counts = p.contains("counts") && p["counts"].is_array() ? p["counts"] : nlohmann::json::array();
    auto count_at = [&](std::size_t i) { return i < counts.size() ? number(counts[i]) : 0; };
    if (kind == "text") {
      // The cloud's ranked terms, as the PDF lists them.
      auto terms = cloud_terms(p.contains("answers") ? p["answers"] : nlohmann::json());
      if (terms.empty()) b += "   No answers.\n";
      for (std::size_t i = 0; i < terms.size() && i < report_ranked_terms(); ++i)
        b += "   - " + terms[i].term + ": " + std::to_string(terms[i].count) + "\n";
    } else if (kind == "rating") {
      long long max = number(p.value("rating_max", 5));
      for (long long v = 1; v <= max; ++v) {
        long long c = count_at(static_cast<std::size_t>(v - 1));
        b += "   - " + std::to_string(v) + ": " + std::to_string(c) + " (" + std::to_string(percent(c, total)) + "%)\n";
      }
      if (p.contains("mean") && p["mean"].is_number()) {
        char mean[32];
        std::snprintf(mean, sizeof mean, "%.1f", p["mean"].get<double>());
        b += std::string("   Mean ") + mean;
      } else {
        b += "   No ratings.";
      }
      std::string low = text(p, "low_label"), high = text(p, "high_label");
      if (!low.empty() || !high.empty())
        b += " (1 = " + (low.empty() ? "-" : low) + ", " + std::to_string(max) + " = " + (high.empty() ? "-" : high) +
             ")";
      b += "\n";
    } else if (p.contains("options") && p["options"].is_array()) {
      for (std::size_t i = 0; i < p["options"].size(); ++i) {
        long long c = count_at(i);
        b += "   - " + (p["options"][i].is_string() ? p["options"][i].get<std::string>() : std::string()) + ": " +
             std::to_string(c) + " (" + std::to_string(percent(c, total)) + "%)" +
             (correct.count(static_cast<long long>(i)) ? " - correct" : "") + "\n";
      }
    }
    if (quiz && p.contains("right") && p["right"].is_number()) {
      long long right = number(p["right"]);
      b += "   Quiz score: " + std::to_string(percent(right, total)) + "% right (" + std::to_string(right) + " of " +
           std::to_string(total) + ")\n";
    }
  }
  return b;
}

}  // namespace qb

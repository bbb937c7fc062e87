#pragma once
// The "Polls" section of the e-mailed class report, written from each poll as
// the database gives it in full (kind, options, counts, a quiz's correct
// options and right answers, a rating's mean, open-text answers).

#include "report_language.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace qb {

/// The section's text, or "" when the class had no polls; in `lang`, English without one.
std::string polls_section(const nlohmann::json& polls, const ReportLanguage* lang = nullptr);

}  // namespace qb

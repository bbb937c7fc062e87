#pragma once
// The terms of an open-text poll's word cloud, by the rule the web apps draw it
// with: each answer folded (NFKC, lower case), split into words, the stop words
// of its language left out, kept as a phrase when short, equal terms added up.
// The stop word lists and the rule's numbers come from the files the web apps
// use, embedded at build time.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace qb {

struct CloudTerm {
  std::string term;
  long long count = 0;
  bool operator==(const CloudTerm&) const = default;
};

/// Answers as the database gives them ({text, count, lang}), ranked by count,
/// then by term; entries without a text or a positive count are skipped.
std::vector<CloudTerm> cloud_terms(const nlohmann::json& answers);

/// How many ranked terms a report lists.
std::size_t report_ranked_terms();

}  // namespace qb

/*
 * Turns poll answers into ranked word-cloud terms. CloudRules is parsed once from the embedded
 * rule and stop-word JSON. It supplies the phrase length, the report size and each language's
 * lower-cased stop-word set. words_of normalizes one answer with ICU, splits it into words and
 * drops its stop words, and cloud_terms adds up answer counts per term and sorts the result. The
 * rules are built on the first call to rules(), so the first call to cloud_terms or
 * report_ranked_terms can throw if the JSON does not parse or has no English list.
 */
#include "word_cloud.hpp"

#include "cloud_json.hpp"
#include "stop_words_json.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace qb {

namespace {

using WordSet = std::unordered_set<std::string>;

std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// Lower case as the web apps fold text (the root locale's rules).
icu::UnicodeString lower(icu::UnicodeString s) {
  s.toLower(icu::Locale::getRoot());
  return s;
}

struct CloudRules {
  std::size_t phrase_words = 0;
  std::size_t report_ranked = 0;
  std::unordered_map<std::string, std::string> list_of;  // two-letter code -> list name
  std::unordered_map<std::string, WordSet> lists;        // list name -> folded words

  CloudRules() {
    auto rules = nlohmann::json::parse(generated::kCloudJson);
    phrase_words = rules.at("phraseWords").get<std::size_t>();
    report_ranked = rules.at("reportRanked").get<std::size_t>();
    list_of = rules.at("listOf").get<std::unordered_map<std::string, std::string>>();
    const auto stop_words = nlohmann::json::parse(generated::kStopWordsJson);
    for (const auto& [name, words] : stop_words.items()) {
      WordSet& set = lists[name];
      // Stop words are lower-cased with the same root-locale rule that words_of applies, so a
      // folded answer word finds its stop word.
      for (const auto& w : words) set.insert(utf8(lower(icu::UnicodeString::fromUTF8(w.get<std::string>()))));
    }
    if (!lists.count("eng")) throw std::runtime_error("the stop word lists have no English list");
  }

  // The list of a language (two- or three-letter code, region ignored), English when it has none.
  const WordSet& stops(const std::string& lang) const {
    // The region is cut off at the first '-' and the code is lower-cased, so "PT-BR" becomes "pt".
    // A code found neither in list_of nor as a list name falls back to "eng".
    std::string code = lang.substr(0, lang.find('-'));
    std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return std::tolower(c); });
    if (auto named = list_of.find(code); named != list_of.end()) {
      if (auto list = lists.find(named->second); list != lists.end()) return list->second;
    }
    if (auto list = lists.find(code); list != lists.end()) return list->second;
    return lists.at("eng");
  }
};

const CloudRules& rules() {
  // A function-local static, so parsing runs once even under concurrent first calls. If the
  // constructor throws, the next call tries again.
  static const CloudRules parsed;
  return parsed;
}

// Letters, digits and marks make words, with apostrophes and hyphens inside them.
bool joiner(UChar32 c) { return c == u'\'' || c == 0x2019 || c == u'-'; }
// Characters in the general categories L, N and M count as word characters, so accents stored as
// combining marks stay inside their word.
bool word_char(UChar32 c) { return joiner(c) || (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK | U_GC_M_MASK)) != 0; }

std::vector<std::string> words_of(const std::string& text, const WordSet& stops) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) return {};
  // NFKC first turns compatibility forms, such as full-width letters, into ordinary ones, and
  // lower casing then folds them. As a result, variants of one word are counted together.
  icu::UnicodeString folded = lower(nfkc->normalize(icu::UnicodeString::fromUTF8(text), status));
  if (U_FAILURE(status)) return {};
  std::vector<std::string> words;
  icu::UnicodeString word;
  auto flush = [&] {
    // Joiners only bind inside a word: "'hello-" trims to "hello", and a run of joiners alone is
    // dropped. Stop words are checked after this trimming.
    int32_t begin = 0, end = word.length();
    while (begin < end && joiner(word.charAt(begin))) ++begin;
    while (end > begin && joiner(word.charAt(end - 1))) --end;
    if (end > begin) {
      std::string w = utf8(icu::UnicodeString(word, begin, end - begin));
      if (!stops.count(w)) words.push_back(std::move(w));
    }
    word.remove();
  };
  // char32At and U16_LENGTH step over whole code points, so a surrogate pair is read as one
  // character.
  for (int32_t i = 0; i < folded.length();) {
    UChar32 c = folded.char32At(i);
    i += U16_LENGTH(c);
    if (word_char(c)) {
      word.append(c);
    } else {
      flush();
    }
  }
  // Flushes the last word, which no separator ended.
  flush();
  return words;
}

}  // namespace

std::vector<CloudTerm> cloud_terms(const nlohmann::json& answers) {
  if (!answers.is_array()) return {};
  const CloudRules& r = rules();
  std::map<std::string, long long> counts;
  for (const auto& a : answers) {
    if (!a.is_object() || !a.contains("text") || !a["text"].is_string()) continue;
    long long count = a.contains("count") && a["count"].is_number() ? a["count"].get<long long>() : 0;
    if (count <= 0) continue;
    std::string lang = a.contains("lang") && a["lang"].is_string() ? a["lang"].get<std::string>() : "";
    auto words = words_of(a["text"].get<std::string>(), r.stops(lang));
    if (words.empty()) continue;
    // Short answers stay whole. If phrase_words were 3, "Big Red Dog" would count once as "big red
    // dog", while a four-word answer would add each word separately.
    if (words.size() <= r.phrase_words) {
      std::string phrase;
      for (const auto& w : words) phrase += (phrase.empty() ? "" : " ") + w;
      words = {phrase};
    }
    // Each term receives the answer's full count, so an answer given 5 times adds 5 to each of its
    // words, and std::map merges equal terms.
    for (const auto& w : words) counts[w] += count;
  }
  // Ties go in UTF-16 code unit order, as the web apps sort them.
  std::vector<std::pair<icu::UnicodeString, CloudTerm>> ranked;
  for (const auto& [term, count] : counts) ranked.push_back({icu::UnicodeString::fromUTF8(term), {term, count}});
  // Sorts by higher count first. Ties compare the UTF-16 forms, which can order differently from
  // the UTF-8 byte order of the map for characters above U+FFFF.
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.second.count != b.second.count ? a.second.count > b.second.count : a.first.compare(b.first) < 0;
  });
  std::vector<CloudTerm> out;
  out.reserve(ranked.size());
  for (auto& entry : ranked) out.push_back(std::move(entry.second));
  return out;
}

std::size_t report_ranked_terms() { return rules().report_ranked; }

}  // namespace qb

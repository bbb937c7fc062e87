/*
 * Picks one of the embedded catalogues for a list of wanted language tags and serves its messages
 * with named arguments filled in. pickLanguage tries the tags in order, and matchOne compares each
 * with the catalogue names, first exactly and then by language. HostTexts keeps the chosen tag and
 * a copy of that catalogue's key/message pairs. text looks a key up there, then in English, then
 * falls back to the key itself, and failure maps an English failure text back to its key.
 */
#include "host_texts.h"

#include <algorithm>
#include <cctype>

#include "host_catalogues.hpp"

namespace quillora {

namespace {

// Normalises tags for comparison: underscores become dashes and ASCII letters lower case, so
// "pt_BR" and "PT-br" both give "pt-br".
std::string lower(std::string s) {
  std::replace(s.begin(), s.end(), '_', '-');
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Splits on every dash and keeps empty parts: "zh-hant-hk" gives zh, hant, hk.
std::vector<std::string> parts(const std::string& tag) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t dash; (dash = tag.find('-', start)) != std::string::npos; start = dash + 1)
    out.push_back(tag.substr(start, dash - start));
  out.push_back(tag.substr(start));
  return out;
}

std::string matchOne(const std::string& wanted, const std::vector<std::string>& available) {
  const std::string tag = lower(wanted);
  if (tag.empty()) return {};
  // Returns the name as it is spelled in available, after lowering both sides; empty when nothing
  // matches.
  auto have = [&](std::string_view code) -> std::string {
    for (const std::string& a : available)
      if (lower(a) == lower(std::string(code))) return a;
    return {};
  };
  if (std::string exact = have(tag); !exact.empty()) return exact;
  // Only reached when no exact match exists, so a request like "de-at" falls back to "de" here.
  const std::vector<std::string> p = parts(tag);
  const std::string& language = p.front();
  auto has = [&](std::string_view part) { return std::find(p.begin(), p.end(), part) != p.end(); };
  // A script or region we do not carry (zh-TW, zh-Hant-HK) must not fall to the plain language.
  if (language == "zh") return has("hant") || has("tw") || has("hk") || has("mo") ? std::string() : have("zh-CN");
  // A tag with language "iw" is read as "he"; any "pt" tag without an exact match only reads
  // pt-BR, never a plain pt.
  if (language == "iw") return have("he");
  if (language == "pt") return have("pt-BR");
  return have(language);
}

// Copies the pairs of each catalogue whose name equals tag exactly, so case matters; an unknown
// tag gives an empty list.
std::vector<std::pair<std::string, std::string>> messagesOf(std::string_view tag) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [name, messages] : kHostCatalogues)
    if (tag == name)
      for (const auto& [key, message] : messages) out.emplace_back(key, message);
  return out;
}

// Linear search where the first pair with the key wins; nullptr when there is none.
const std::string* lookup(const std::vector<std::pair<std::string, std::string>>& messages, std::string_view key) {
  for (const auto& [k, v] : messages)
    if (k == key) return &v;
  return nullptr;
}

const std::vector<std::pair<std::string, std::string>>& english() {
  // Built on first use and kept, so later calls return the same list.
  static const auto messages = messagesOf("en");
  return messages;
}

}  // namespace

std::string pickLanguage(const std::vector<std::string>& preferred, const std::vector<std::string>& available) {
  // Tags are tried most wanted first, and the first one matching anything wins, even when a later
  // tag would match exactly.
  for (const std::string& tag : preferred)
    if (std::string match = matchOne(tag, available); !match.empty()) return match;
  return "en";
}

HostTexts::HostTexts() : language_("en"), messages_(english()) {}

HostTexts HostTexts::forLanguages(const std::vector<std::string>& preferred) {
  std::vector<std::string> available;
  for (const auto& entry : kHostCatalogues) available.emplace_back(entry.first);
  HostTexts texts;
  texts.language_ = pickLanguage(preferred, available);
  texts.messages_ = messagesOf(texts.language_);
  return texts;
}

std::string HostTexts::text(std::string_view key, const std::vector<std::pair<std::string, std::string>>& args) const {
  const std::string* message = lookup(messages_, key);
  if (!message) message = lookup(english(), key);
  // A key missing in both catalogues shows as itself rather than as empty text.
  if (!message) return std::string(key);
  std::string out;
  // One pass, so that an argument's own text is never read for names.
  for (std::size_t i = 0; i < message->size();) {
    bool replaced = false;
    if ((*message)[i] == '{') {
      // Arguments are tried in order at each brace. With "Saved {n} of {total}", n=3 and total=5,
      // the result is "Saved 3 of 5"; a brace with no matching name is copied unchanged.
      for (const auto& [name, value] : args) {
        const std::string slot = "{" + name + "}";
        if (message->compare(i, slot.size(), slot) == 0) {
          out += value;
          i += slot.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += (*message)[i++];
  }
  return out;
}

std::string HostTexts::failure(const std::string& english_text) const {
  // Scans only English keys starting with host.error., in catalogue order; the first exact text
  // match is reworded through text with no arguments.
  for (const auto& [key, value] : english())
    if (key.starts_with("host.error.") && value == english_text) return text(key);
  return english_text;
}

}  // namespace quillora

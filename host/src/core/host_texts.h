#pragma once
// The host's own texts (tray menu, start-up lines on the error stream, command failures the
// pages show) in the teacher's language. They are the pages' catalogues, embedded at build
// time; the host takes the system's languages at start and the control window's setting when
// the page tells it.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillora {

// The first of `preferred` (language tags, most wanted first) that `available` holds, matched
// by language when the region differs (pt-PT reads pt-BR, de-AT de), Traditional Chinese
// skipped; "en" when none matches. The pages choose by the same rule.
std::string pickLanguage(const std::vector<std::string>& preferred, const std::vector<std::string>& available);

class HostTexts {
 public:
  // English.
  HostTexts();
  static HostTexts forLanguages(const std::vector<std::string>& preferred);

  const std::string& language() const { return language_; }
  // The message with `{name}` arguments put in; English where the language lacks it.
  std::string text(std::string_view key, const std::vector<std::pair<std::string, std::string>>& args = {}) const;
  // A command's failure in this language: the host's own English failure texts are
  // translated, any other text (a system's error message) is kept as it is.
  std::string failure(const std::string& english) const;

 private:
  std::string language_;
  std::vector<std::pair<std::string, std::string>> messages_;
};

}  // namespace quillora

/*
 * Checks the host's text table. pickLanguage maps a user's preferred locale tags onto the list of
 * supported languages. forLanguages builds a HostTexts for each page language. text fills {name}
 * arguments. failure translates only the host's own exact messages. Each test builds its own
 * HostTexts, so no state is shared between them.
 */
#include "core/host_texts.h"

#include <gtest/gtest.h>

using namespace quillora;

TEST(HostTexts, LanguageIsPickedByThePagesRule) {
  const std::vector<std::string> ours = {"de", "pt-BR", "zh-CN", "he", "ja", "ar"};
  struct Case {
    std::vector<std::string> preferred;
    const char* picked;
  };
  // Region and script variants fall back to the base tag (de_AT and de-DE give de), a bare pt goes
  // to pt-BR, and case is ignored (PT-br). zh-Hans maps to zh-CN while zh-Hant matches nothing,
  // and iw is read as he. The first preferred tag with a match wins, and empty or unknown lists
  // end at en.
  const Case cases[] = {
      {{"de-DE", "en-US"}, "de"}, {{"de_AT"}, "de"},          {{"pt-PT"}, "pt-BR"},   {{"PT-br"}, "pt-BR"},
      {{"zh-Hans-CN"}, "zh-CN"},  {{"zh-TW", "ja-JP"}, "ja"}, {{"zh-Hant-HK"}, "en"}, {{"iw-IL"}, "he"},
      {{"fr-FR", "ar-EG"}, "ar"}, {{"fr-FR"}, "en"},          {{"", "xx"}, "en"},     {{}, "en"},
  };
  // Only the size of the preferred list is streamed, which is enough to tell the failing case
  // apart.
  for (const Case& c : cases) EXPECT_EQ(pickLanguage(c.preferred, ours), c.picked) << c.preferred.size();
}

TEST(HostTexts, EveryLanguageOfThePagesIsEmbedded) {
  for (const char* tag : {"en", "de", "fr", "es", "it", "pt-BR", "nl", "pl", "tr", "el", "ru", "uk", "ar", "he", "hi",
                          "zh-CN", "ja", "ko"}) {
    EXPECT_EQ(HostTexts::forLanguages({tag}).language(), tag);
    // text returns the key itself when a language lacks it, so an unchanged key means the language
    // has no tray text.
    EXPECT_NE(HostTexts::forLanguages({tag}).text("host.tray.quit"), "host.tray.quit") << tag;
  }
}

TEST(HostTexts, ArgumentsArePutInOnceAndNeverReadAsNames) {
  const HostTexts english;
  // The argument value itself contains {error} and {chord}, and both must come out literally. This
  // shows substitution is a single pass and inserted text is never scanned for more names.
  EXPECT_EQ(english.text("host.shortcutFailed", {{"error", "{error} {chord}"}}),
            "Quillora: could not register the global shortcut: {error} {chord}");
  EXPECT_EQ(english.text("host.no.such.key"), "host.no.such.key");
}

TEST(HostTexts, TheHostsOwnFailuresAreTranslatedOthersKept) {
  const HostTexts french = HostTexts::forLanguages({"fr-CA"});
  EXPECT_EQ(french.failure("invalid report size"), "taille de rapport non valide");
  EXPECT_EQ(french.failure("the window's position and size cannot be read"),
            "impossible de lire la position et la taille de la fenêtre");
  // a system's own message, and a text that is only like one of ours, stay as they are
  EXPECT_EQ(french.failure("No space left on device"), "No space left on device");
  // A trailing space is enough to miss, because the lookup is exact.
  EXPECT_EQ(french.failure("invalid report size "), "invalid report size ");
  // A default-constructed HostTexts gives the English text, which is the message itself.
  EXPECT_EQ(HostTexts().failure("invalid report size"), "invalid report size");
}

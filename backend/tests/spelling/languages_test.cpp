/*
 * Checks which spelling dictionaries are picked for a user and how a language tag is shown. The
 * choice is tested as a table of inputs and results: the user's own picks win if at least one is
 * installed, otherwise the desktop's locales decide, and English is the fallback when they match
 * nothing. With no usable dictionary the result is empty.
 */
#include "spelling/languages.hpp"

#include <gtest/gtest.h>

using penrill::spelling::choose_languages;
using penrill::spelling::readable_language_name;
using Tags = std::vector<std::string>;

TEST(SpellingLanguages, ChosenFromTheDesktopLocaleAmongInstalledDictionaries) {
  struct Case {
    const char* name;
    Tags locale_names;  // as g_get_language_names() gives them
    Tags installed;
    Tags wanted;
    Tags chosen;
  };
  // Four of these names mean German, yet de_DE must be chosen just once. The closing "C" must not
  // add English when German was found, even with en_US installed.
  const Tags german_names{"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"};
  const Case cases[] = {
      {"German locale with a German dictionary", german_names, {"en_US", "de_DE"}, {}, {"de_DE"}},
      {"German locale with only an Austrian one", german_names, {"de_AT", "en_US"}, {}, {"de_AT"}},
      {"German locale without a German dictionary",
       german_names,
       {"fr_FR", "en_US"},
       {},
       {"en_US"}},
      {"C locale", {"C"}, {"fr_FR", "en_US"}, {}, {"en_US"}},
      {"POSIX locale, English only as en_GB", {"POSIX"}, {"en_GB", "fr_FR"}, {}, {"en_GB"}},
      {"en_GB with only en_US",
       {"en_GB.UTF-8", "en_GB", "en.UTF-8", "en", "C"},
       {"en_US"},
       {},
       {"en_US"}},
      {"several locales, one dictionary each, in the desktop's order",
       {"fr_CA.UTF-8", "fr_CA", "fr", "de_CH", "de", "en_US", "en", "C"},
       {"de_CH", "de_DE", "en_US", "fr_CA", "fr_FR"},
       {},
       {"fr_CA", "de_CH", "en_US"}},
      {"a language without its dictionary is passed over",
       {"nl_NL", "nl", "sv_SE", "sv", "C"},
       {"en_US", "sv_SE"},
       {},
       {"sv_SE"}},
      {"an encoding and modifier are no part of the tag",
       {"de_DE.ISO-8859-15@euro"},
       {"de_DE", "en_US"},
       {},
       {"de_DE"}},
      {"none installed", german_names, {}, {}, {}},
      {"none installed, C locale", {"C"}, {}, {}, {}},
      {"no English and no match: nothing", {"ja_JP.UTF-8", "ja_JP", "ja", "C"}, {"de_DE"}, {}, {}},
      {"the user's choice comes first",
       german_names,
       {"de_DE", "en_US", "fr_FR"},
       {"fr_FR", "en_US"},
       {"fr_FR", "en_US"}},
      {"a chosen dictionary that is gone is left out",
       german_names,
       {"de_DE", "en_US"},
       {"pt_BR", "en_US"},
       {"en_US"}},
      {"only gone dictionaries chosen: the desktop's again",
       german_names,
       {"de_DE", "en_US"},
       {"pt_BR"},
       {"de_DE"}},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, as all rows share the one check below.
    SCOPED_TRACE(c.name);
    // Vectors compare in order, so the ranking counts too: the row with several locales must give
    // fr_CA, de_CH, en_US and leave out the installed fr_FR and de_DE.
    EXPECT_EQ(choose_languages(c.locale_names, c.installed, c.wanted), c.chosen);
  }
}

TEST(SpellingLanguages, ReadableNames) {
  EXPECT_EQ(readable_language_name("en_US"), "English (United States)");
  EXPECT_EQ(readable_language_name("de_DE"), "German (Germany)");
  // A tag without a region gets no parentheses.
  EXPECT_EQ(readable_language_name("fr"), "French");
  // Nothing ICU knows: the tag itself rather than a guess.
  EXPECT_EQ(readable_language_name("qq_ZZ"), "qq_ZZ");
}

/*
 * Picks the dictionaries to check spelling with and turns their tags into readable names through
 * ICU. choose_languages tries the user's choice, then the desktop's locales, then English, and
 * returns at the first source that yields a dictionary. The helpers above it reduce locale names
 * to the form of the tags and find the closest installed match. Nothing is kept between calls.
 */
#include "spelling/languages.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace penrill::spelling {

namespace {

// "de_DE.UTF-8@euro" → "de_DE"; "en-GB" → "en_GB".
std::string bare_locale(std::string_view name) {
  // If neither character occurs, find_first_of gives npos and the whole name is kept.
  name = name.substr(0, name.find_first_of(".@"));
  std::string bare(name);
  std::replace(bare.begin(), bare.end(), '-', '_');
  return bare;
}

std::string_view language_of(std::string_view tag) { return tag.substr(0, tag.find('_')); }

bool contains(std::span<const std::string> list, std::string_view tag) {
  return std::find(list.begin(), list.end(), tag) != list.end();
}

// The installed dictionary for `locale`: the same tag, else the bare language,
// else the first of that language in sorted order; empty when there is none.
std::string dictionary_for(std::string_view locale, std::span<const std::string> sorted) {
  if (contains(sorted, locale)) return std::string(locale);
  std::string_view language = language_of(locale);
  if (contains(sorted, language)) return std::string(language);
  // For "de_CH" with only "de_AT" and "de_DE" installed, this returns "de_AT".
  for (const std::string& tag : sorted) {
    if (language_of(tag) == language) return tag;
  }
  return {};
}

}  // namespace

std::vector<std::string> choose_languages(std::span<const std::string> locale_names,
                                          std::span<const std::string> installed,
                                          std::span<const std::string> wanted) {
  std::vector<std::string> sorted(installed.begin(), installed.end());
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> chosen;
  for (const std::string& tag : wanted) {
    // Keeps the user's order while dropping repeated tags and those not installed.
    if (contains(sorted, tag) && !contains(chosen, tag)) chosen.push_back(tag);
  }
  if (!chosen.empty()) return chosen;

  std::vector<std::string> languages_done;
  for (const std::string& name : locale_names) {
    std::string locale = bare_locale(name);
    if (locale.empty() || locale == "C" || locale == "POSIX") continue;
    std::string language(language_of(locale));
    // The first name of a language decides its dictionary: "en_GB.UTF-8" followed by "en" yields
    // just "en_GB" if that is installed, even when "en" is too.
    if (contains(languages_done, language)) continue;
    std::string tag = dictionary_for(locale, sorted);
    if (tag.empty()) continue;
    languages_done.push_back(language);
    if (!contains(chosen, tag)) chosen.push_back(tag);
  }
  if (!chosen.empty()) return chosen;

  std::string english = dictionary_for("en_US", sorted);
  if (!english.empty()) chosen.push_back(english);
  return chosen;
}

std::string readable_language_name(std::string_view tag) {
  icu::Locale locale(std::string(tag).c_str());
  // A tag that ICU cannot parse, or one without a language part, is returned unchanged.
  if (locale.isBogus() || *locale.getLanguage() == '\0') return std::string(tag);
  icu::UnicodeString shown;
  locale.getDisplayName(icu::Locale::getEnglish(), shown);
  std::string text;
  shown.toUTF8String(text);
  // ICU shows an unknown language by its code; keep the tag then, which says more.
  if (text.empty() || text.starts_with(locale.getLanguage())) return std::string(tag);
  return text;
}

}  // namespace penrill::spelling

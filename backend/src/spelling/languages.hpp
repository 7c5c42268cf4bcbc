#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace penrill::spelling {

// The Debian package named when no dictionary at all is installed.
inline constexpr std::string_view kDictionaryPackage = "hunspell-en-us";

// The dictionaries to check with, out of the `installed` ones (enchant's tags,
// such as "en_US"):
// - the `wanted` ones (the user's choice) that are installed, when any are;
// - otherwise one for each language of the desktop's `locale_names` (as
//   g_get_language_names() lists them, most wanted first): the dictionary of
//   that very locale, or else one of the same language;
// - otherwise the first installed English one;
// - otherwise none, and nothing is checked.
std::vector<std::string> choose_languages(std::span<const std::string> locale_names,
                                          std::span<const std::string> installed,
                                          std::span<const std::string> wanted = {});

// A dictionary's tag as people read it: "en_US" → "English (United States)".
// An unknown tag is shown as it is.
std::string readable_language_name(std::string_view tag);

}  // namespace penrill::spelling

#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>

namespace penrill::spelling {

// Suggestions shown for one misspelled word, at most.
inline constexpr size_t kMostSuggestions = 5;

// Rearranges WebKit's context menu for a right click on a misspelled word:
// its suggestions first (at most kMostSuggestions, or its "no guesses" entry),
// then "Add to dictionary" and "Ignore" (WebKit's own learn and ignore
// actions), then the rest of the menu. "Ignore grammar" and the font submenu go
// everywhere.
// Separators never lead, trail or repeat.
void arrange_spelling_menu(WebKitContextMenu* menu);

}  // namespace penrill::spelling

/*
 * Runs arrange_spelling_menu on hand-built WebKit menus and checks what it leaves in them. The
 * function changes the menu in place, so each test fills a menu, passes it in once and then reads
 * the same object back. Reading back turns the items into lines of text, which lets a whole menu
 * be compared as one vector, order and labels included. The menus cover a misspelled word with
 * guesses, one without, and a word with no spelling items at all.
 */
#include "spelling/context_menu.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using penrill::spelling::arrange_spelling_menu;

namespace {

// A null label leaves WebKit's own stock label, mnemonic underscore included, which is why the
// tests expect texts such as "Cu_t". The new item has a floating reference that the menu takes
// over on append, so callers don't unref it.
WebKitContextMenuItem* stock(WebKitContextMenuAction action, const char* label = nullptr) {
  return label ? webkit_context_menu_item_new_from_stock_action_with_label(action, label)
               : webkit_context_menu_item_new_from_stock_action(action);
}

// The menu as lines: "-" for a separator, else the action's number and label.
std::vector<std::string> lines_of(WebKitContextMenu* menu) {
  std::vector<std::string> lines;
  // The list belongs to the menu and must not be freed here. An empty menu gives a null list and
  // so no lines.
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(node->data);
    if (webkit_context_menu_item_is_separator(item)) {
      lines.emplace_back("-");
      continue;
    }
    // The label lives only on the item's GtkAction.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkAction* action = webkit_context_menu_item_get_action(item);
    // Both the action and its label can be null; either ends up as empty text, since building a
    // std::string from a null pointer is undefined.
    const char* label = action ? gtk_action_get_label(action) : "";
    G_GNUC_END_IGNORE_DEPRECATIONS
    lines.push_back(std::to_string(webkit_context_menu_item_get_stock_action(item)) + " " +
                    (label ? label : ""));
  }
  return lines;
}

// Must format exactly as lines_of does, number, space, label, or no expected line would match.
std::string line(WebKitContextMenuAction action, const std::string& label) {
  return std::to_string(action) + " " + label;
}

// The menu is a GObject, so unique_ptr has to drop its reference instead of calling delete.
struct MenuFree {
  void operator()(WebKitContextMenu* menu) const { g_object_unref(menu); }
};
using Menu = std::unique_ptr<WebKitContextMenu, MenuFree>;

// WebKit's menu for a right click on a misspelled word in an editable area,
// in WebKitGTK's order.
Menu misspelled_word_menu(std::vector<const char*> guesses) {
  Menu menu(webkit_context_menu_new());
  for (const char* guess : guesses) {
    webkit_context_menu_append(menu.get(), stock(WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, guess));
  }
  // With no guesses the notice stands in their place, so the first separator still has an item
  // above it.
  if (guesses.empty()) {
    webkit_context_menu_append(menu.get(), stock(WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND));
  }
  webkit_context_menu_append(menu.get(), webkit_context_menu_item_new_separator());
  webkit_context_menu_append(menu.get(), stock(WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING));
  webkit_context_menu_append(menu.get(), stock(WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING));
  webkit_context_menu_append(menu.get(), stock(WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR));
  webkit_context_menu_append(menu.get(), webkit_context_menu_item_new_separator());
  webkit_context_menu_append(menu.get(), stock(WEBKIT_CONTEXT_MENU_ACTION_CUT));
  webkit_context_menu_append(menu.get(), stock(WEBKIT_CONTEXT_MENU_ACTION_COPY));
  webkit_context_menu_append(menu.get(), stock(WEBKIT_CONTEXT_MENU_ACTION_PASTE));
  webkit_context_menu_append(menu.get(), webkit_context_menu_item_new_separator());
  webkit_context_menu_append(menu.get(), stock(WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL));
  webkit_context_menu_append(menu.get(), stock(WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU));
  webkit_context_menu_append(menu.get(), webkit_context_menu_item_new_separator());
  webkit_context_menu_append(menu.get(), stock(WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS));
  return menu;
}

}  // namespace

TEST(SpellingMenu, SuggestionsFirstThenAddAndIgnoreThenEditing) {
  // Seven guesses go in and five are expected, so "eh" and "teeth" must be dropped from the end.
  // Learn must move ahead of Ignore, the reverse of the order built above, and both get new
  // labels. The grammar and font entries must disappear, while the separator after the font entry
  // stays to set off the input methods.
  Menu menu = misspelled_word_menu({"the", "tech", "ten", "tea", "Ted", "eh", "teeth"});
  arrange_spelling_menu(menu.get());
  const std::vector<std::string> expected{
      line(WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, "the"),
      line(WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, "tech"),
      line(WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, "ten"),
      line(WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, "tea"),
      line(WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, "Ted"),
      "-",
      line(WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, "Add to dictionary"),
      line(WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, "Ignore"),
      "-",
      line(WEBKIT_CONTEXT_MENU_ACTION_CUT, "Cu_t"),
      line(WEBKIT_CONTEXT_MENU_ACTION_COPY, "_Copy"),
      line(WEBKIT_CONTEXT_MENU_ACTION_PASTE, "_Paste"),
      "-",
      line(WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "Select _All"),
      "-",
      line(WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, "Input _Methods"),
  };
  EXPECT_EQ(lines_of(menu.get()), expected);
}

TEST(SpellingMenu, NoGuessesKeepsItsNoticeAndTheActions) {
  Menu menu = misspelled_word_menu({});
  arrange_spelling_menu(menu.get());
  auto lines = lines_of(menu.get());
  // Fatal on purpose: the checks below index up to lines[3] and would read past the end of a
  // shorter menu.
  ASSERT_GE(lines.size(), 4u);
  // Only the number before the first space is compared, which leaves the wording of the notice to
  // WebKit.
  EXPECT_EQ(lines[0].substr(0, lines[0].find(' ')),
            std::to_string(WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND));
  EXPECT_EQ(lines[1], "-");
  EXPECT_EQ(lines[2], line(WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, "Add to dictionary"));
  EXPECT_EQ(lines[3], line(WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, "Ignore"));
}

TEST(SpellingMenu, AWordSpelledRightGetsNoSpellingEntries) {
  // Separators open and close this menu, and another stands before the font entry. Once that entry
  // is gone none of the three divides anything, so just Cut and Copy may remain.
  Menu menu(webkit_context_menu_new());
  webkit_context_menu_append(menu.get(), webkit_context_menu_item_new_separator());
  webkit_context_menu_append(menu.get(), stock(WEBKIT_CONTEXT_MENU_ACTION_CUT));
  webkit_context_menu_append(menu.get(), stock(WEBKIT_CONTEXT_MENU_ACTION_COPY));
  webkit_context_menu_append(menu.get(), webkit_context_menu_item_new_separator());
  webkit_context_menu_append(menu.get(), stock(WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU));
  webkit_context_menu_append(menu.get(), webkit_context_menu_item_new_separator());
  arrange_spelling_menu(menu.get());
  const std::vector<std::string> expected{
      line(WEBKIT_CONTEXT_MENU_ACTION_CUT, "Cu_t"),
      line(WEBKIT_CONTEXT_MENU_ACTION_COPY, "_Copy"),
  };
  EXPECT_EQ(lines_of(menu.get()), expected);
}

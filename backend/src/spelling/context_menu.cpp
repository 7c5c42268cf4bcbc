#include "spelling/context_menu.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "base/gobject_ptr.hpp"

namespace penrill::spelling {

namespace {

using Item = GRef<WebKitContextMenuItem>;

// Grammar is not checked (enchant checks spelling only), and the font
// submenu would style the editor's DOM behind the editor's back.
constexpr std::array kDroppedActions{
    WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,
    WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU,
};

WebKitContextMenuAction action_of(const Item& item) {
  return webkit_context_menu_item_get_stock_action(item.get());
}

bool is_separator(const Item& item) { return webkit_context_menu_item_is_separator(item.get()); }

// New items start floating; sunk here, they are owned like the menu's own.
Item separator() {
  return Item::adopt(g_object_ref_sink(webkit_context_menu_item_new_separator()));
}

Item relabelled(WebKitContextMenuAction action, const char* label) {
  return Item::adopt(
      g_object_ref_sink(webkit_context_menu_item_new_from_stock_action_with_label(action, label)));
}

// Appends `items` to `menu` with no separator first, last or twice in a row.
void fill(WebKitContextMenu* menu, const std::vector<Item>& items) {
  bool separator_due = false;
  for (const Item& item : items) {
    if (is_separator(item)) {
      separator_due = webkit_context_menu_get_n_items(menu) > 0;
      continue;
    }
    if (separator_due) webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    separator_due = false;
    webkit_context_menu_append(menu, item.get());
  }
}

}  // namespace

void arrange_spelling_menu(WebKitContextMenu* menu) {
  std::vector<Item> guesses;
  std::vector<Item> rest;
  Item no_guesses;
  bool misspelled = false;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    Item item = Item::retain(static_cast<WebKitContextMenuItem*>(node->data));
    WebKitContextMenuAction action = action_of(item);
    if (std::find(kDroppedActions.begin(), kDroppedActions.end(), action) !=
        kDroppedActions.end()) {
      continue;
    }
    switch (action) {
      case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        misspelled = true;
        if (guesses.size() < kMostSuggestions) guesses.push_back(item);
        break;
      case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
        misspelled = true;
        no_guesses = item;
        break;
      case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
      case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
        misspelled = true;
        break;
      default:
        rest.push_back(item);
    }
  }

  std::vector<Item> arranged;
  if (misspelled) {
    arranged = guesses;
    if (guesses.empty() && no_guesses) arranged.push_back(no_guesses);
    arranged.push_back(separator());
    arranged.push_back(relabelled(WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, "Add to dictionary"));
    arranged.push_back(relabelled(WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, "Ignore"));
    arranged.push_back(separator());
  }
  arranged.insert(arranged.end(), rest.begin(), rest.end());
  // The menu lets go of its items here; `arranged` still holds them.
  webkit_context_menu_remove_all(menu);
  fill(menu, arranged);
}

}  // namespace penrill::spelling

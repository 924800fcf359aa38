/*
 * Cuts the web view's right-click menu down to cut, copy, paste, select-all and spelling
 * suggestions, then tidies the separators left behind. limit_context_menu connects on_context_menu
 * to the view's context-menu signal. That handler trims the menu with keep_editing_actions and
 * suppresses the menu entirely when nothing remains.
 */
#include "shell/context_menu.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace quorva {
namespace {

// Nothing else makes sense in the office interface: going back or reloading loses the screen, and
// opening, saving or inspecting would leave it.
constexpr std::array kEditingActions = {
    WEBKIT_CONTEXT_MENU_ACTION_CUT,
    WEBKIT_CONTEXT_MENU_ACTION_COPY,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE,
    WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
    WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
    WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
};

// An item with a submenu is dropped even when its stock action is one of the listed ones.
bool is_editing_action(WebKitContextMenuItem* item) {
  if (webkit_context_menu_item_get_submenu(item) != nullptr) return false;
  return std::ranges::find(kEditingActions, webkit_context_menu_item_get_stock_action(item)) !=
         kEditingActions.end();
}

// The items are copied out first, since removing from the menu while walking its GList would break
// the walk.
std::vector<WebKitContextMenuItem*> items_of(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> items;
  for (GList* link = webkit_context_menu_get_items(menu); link != nullptr; link = link->next)
    items.push_back(WEBKIT_CONTEXT_MENU_ITEM(link->data));
  return items;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  keep_editing_actions(menu);
  return webkit_context_menu_get_n_items(menu) == 0;  // TRUE shows no menu
}

}  // namespace

void keep_editing_actions(WebKitContextMenu* menu) {
  for (WebKitContextMenuItem* item : items_of(menu)) {
    if (!webkit_context_menu_item_is_separator(item) && !is_editing_action(item))
      webkit_context_menu_remove(menu, item);
  }
  // Separators that open the menu or follow another separator go here. For example Copy,
  // separator, separator, Paste, separator becomes Copy, separator, Paste, separator, and the
  // trailing separator goes below.
  bool after_separator = true;  // a separator at the top is dropped
  for (WebKitContextMenuItem* item : items_of(menu)) {
    const bool separator = webkit_context_menu_item_is_separator(item);
    if (separator && after_separator) webkit_context_menu_remove(menu, item);
    after_separator = separator;
  }
  WebKitContextMenuItem* last = webkit_context_menu_last(menu);
  if (last != nullptr && webkit_context_menu_item_is_separator(last)) webkit_context_menu_remove(menu, last);
}

void limit_context_menu(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace quorva

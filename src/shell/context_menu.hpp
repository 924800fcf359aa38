#pragma once
#include <webkit2/webkit2.h>

namespace quorva {

// Leaves only the editing actions in the menu (cut, copy, paste, select all and spelling suggestions),
// with no separator at either end or two in a row.
void keep_editing_actions(WebKitContextMenu* menu);
// Gives the view's context menus editing actions only, and shows none when nothing is left.
void limit_context_menu(WebKitWebView* view);

}  // namespace quorva

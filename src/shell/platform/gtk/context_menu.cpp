/*
 * Removes WebKit's navigation entries from a context menu, then tidies the separators that the
 * removals leave behind. Each of the three passes takes a fresh snapshot of the items, because the
 * previous pass changed the live menu.
 */
#include "shell/platform/gtk/context_menu.h"

#include <vector>

namespace shell::platform::gtk {

namespace {

// The four stock actions that move or reload the page.
bool is_navigation(WebKitContextMenuAction action) {
  return action == WEBKIT_CONTEXT_MENU_ACTION_GO_BACK || action == WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD ||
         action == WEBKIT_CONTEXT_MENU_ACTION_STOP || action == WEBKIT_CONTEXT_MENU_ACTION_RELOAD;
}

// A snapshot in a vector, so items can be removed from the menu while the loop walks the copy
// instead of the menu's own list.
std::vector<WebKitContextMenuItem*> items_of(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> items;
  for (GList* it = webkit_context_menu_get_items(menu); it; it = it->next) {
    items.push_back(WEBKIT_CONTEXT_MENU_ITEM(it->data));
  }
  return items;
}

}  // namespace

void drop_navigation_items(WebKitContextMenu* menu) {
  for (WebKitContextMenuItem* item : items_of(menu)) {
    if (is_navigation(webkit_context_menu_item_get_stock_action(item))) webkit_context_menu_remove(menu, item);
  }
  bool last_was_separator = true;  // a separator first in the menu goes as well
  for (WebKitContextMenuItem* item : items_of(menu)) {
    const bool separator = webkit_context_menu_item_is_separator(item);
    // A separator right after another separator, or at the top, is removed. last_was_separator
    // stays true, so a run of them shrinks to none at the top and to one elsewhere.
    if (separator && last_was_separator)
      webkit_context_menu_remove(menu, item);
    else
      last_was_separator = separator;
  }
  auto items = items_of(menu);
  // The middle pass can leave a single separator at the end, and that goes too.
  if (!items.empty() && webkit_context_menu_item_is_separator(items.back())) {
    webkit_context_menu_remove(menu, items.back());
  }
}

}  // namespace shell::platform::gtk

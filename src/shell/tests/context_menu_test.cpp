// The web view's context menu in the build users run: no going back, forward, stopping or
// reloading, and no separators left hanging where those were.

#include <gtest/gtest.h>

#include <vector>

#include "shell/platform/gtk/context_menu.h"

namespace {

// The lists use NO_ACTION to mean a separator. menu_of and actions_of translate it both ways, so
// the cases read as plain action lists.
constexpr WebKitContextMenuAction kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

// Builds a real menu from a list, so drop_navigation_items runs on WebKit's own menu type.
WebKitContextMenu* menu_of(const std::vector<WebKitContextMenuAction>& actions) {
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (WebKitContextMenuAction action : actions) {
    webkit_context_menu_append(menu, action == kSeparator ? webkit_context_menu_item_new_separator()
                                                          : webkit_context_menu_item_new_from_stock_action(action));
  }
  return menu;
}

// Reads the menu back in order, separators included, for comparison with the expected list.
std::vector<WebKitContextMenuAction> actions_of(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuAction> out;
  for (GList* it = webkit_context_menu_get_items(menu); it; it = it->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
    out.push_back(webkit_context_menu_item_is_separator(item) ? kSeparator
                                                              : webkit_context_menu_item_get_stock_action(item));
  }
  return out;
}

// Navigation items go, and so do separators left at either end or doubled. Traced for the edit
// field: removing back and reload leaves separator, paste, two separators, select all, separator.
// Trimming the ends and merging the pair then gives paste, separator, select all.
TEST(ContextMenu, OffersNoNavigation) {
  using A = std::vector<WebKitContextMenuAction>;
  const auto back = WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, forward = WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
             stop = WEBKIT_CONTEXT_MENU_ACTION_STOP, reload = WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
             copy = WEBKIT_CONTEXT_MENU_ACTION_COPY, paste = WEBKIT_CONTEXT_MENU_ACTION_PASTE,
             select_all = WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL;
  struct Case {
    const char* name;
    A before, after;
  } cases[] = {
      {"the page's plain area", {back, forward, reload}, {}},
      {"while loading", {back, forward, stop}, {}},
      {"a selection", {copy, kSeparator, back, forward, reload}, {copy}},
      {"an edit field",
       {back, kSeparator, paste, kSeparator, kSeparator, select_all, kSeparator, reload},
       {paste, kSeparator, select_all}},
      {"nothing to drop", {copy, kSeparator, paste}, {copy, kSeparator, paste}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WebKitContextMenu* menu = menu_of(c.before);
    shell::platform::gtk::drop_navigation_items(menu);
    EXPECT_EQ(actions_of(menu), c.after);
    // Each case's menu is released before the next one is built.
    g_object_unref(menu);
  }
}

}  // namespace

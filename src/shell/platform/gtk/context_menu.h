#pragma once
#include <webkit2/webkit2.h>

namespace shell::platform::gtk {

// The web view's own menu without going back, forward, stopping or reloading: a player is one
// page, and a reload would only restart it. Separators left at an end or doubled go too.
void drop_navigation_items(WebKitContextMenu* menu);

}  // namespace shell::platform::gtk

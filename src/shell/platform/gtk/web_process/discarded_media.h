#pragma once
// WebKit keeps each media element's bus connection and media session until the element is
// collected, and the page's small script heap is collected seldom; the UI process therefore asks
// for a collection shortly after another media element joins the bus (web_process_bus.h).

#include <webkit2/webkit-web-extension.h>

#include "shell/platform/gtk/web_process/messages.h"

namespace shell::platform::gtk {

// Answers kCollectDiscardedMessage for every page of this web process.
void collect_discarded_on_request(WebKitWebExtension* extension);

}  // namespace shell::platform::gtk

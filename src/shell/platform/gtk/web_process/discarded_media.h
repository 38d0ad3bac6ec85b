#pragma once
// WebKit keeps each media element's bus connection and media session until the element is
// collected, and the page's small script heap is collected seldom (webkit_compat.h): each page's
// document is watched for media elements taken out of it, and the heap is collected then. The
// same watch collects, and trims the C heap, once the document is quiet after a change (entry 6).

#include <webkit2/webkit-web-extension.h>

namespace shell::platform::gtk {

// For every page of this web process, from now on.
void collect_discarded_media(WebKitWebExtension* extension);

}  // namespace shell::platform::gtk

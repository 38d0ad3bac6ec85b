#pragma once
// WebKitGTK (2.50) starts GStreamer on the web process's main thread when the page's first media
// element loads: the registry read (rebuilt by a plugin scanner on a first start, a new home or
// an update of the plugins: about a second), then the plugins every playback loads, with their
// symbol lookups and type registrations. Meanwhile the page draws no frame; signed in, that is
// the moment the library first shows. Begun beforehand on a thread of its own, WebKit finds
// GStreamer ready (its own start waits on GStreamer's lock while this one is under way). No
// media element and no stream is made.
//
// The thread starts once the first page's document has loaded, at a lower priority: from the
// web process's start at full priority it slowed the page's own start by about a sixth.
// WebKit passes GStreamer the UI process's --gst-* options only when it starts GStreamer itself;
// the program takes none (GST_* variables still count).

#include <webkit2/webkit-web-extension.h>

namespace shell::platform::gtk {

// The work runs on a detached thread, once per web process.
void warm_up_media_engine_after_first_document(WebKitWebExtension* extension);

}  // namespace shell::platform::gtk

#pragma once
// Entry 3 of webkit_compat.h: GStreamer and the playback plugins started before the page needs
// them. WebKit's own start then finds GStreamer ready, or waits on GStreamer's lock while this
// one is under way. No media element and no stream is made.
//
// The thread starts once the first page's document has loaded and drawn its first frame: begun
// with the web process it slowed the page's own start by about a tenth, and begun at the
// document's load it held the sign-in form's first frame back by 150-180 ms on a busy machine
// (the page's load event came 140-190 ms after its script instead of 20). At its full priority,
// for the page's thread may come to wait on it: at a lower one, a sign-in made as soon as the
// form showed still met an unfinished registry on a busy machine.
// WebKit passes GStreamer the UI process's --gst-* options only when it starts GStreamer itself;
// the program takes none (GST_* variables still count).

#include <webkit2/webkit-web-extension.h>

namespace shell::platform::gtk {

// The work runs on a detached thread, once per web process.
void warm_up_media_engine_after_first_frame(WebKitWebExtension* extension);

}  // namespace shell::platform::gtk

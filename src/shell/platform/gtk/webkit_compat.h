#pragma once
// Everything the GTK back end does because of how WebKitGTK behaves, in one place. Each entry
// names the behaviour, the WebKitGTK release it was seen in, how it was checked, and what the
// user gets where the workaround cannot be applied; such a fallback says so once on standard
// error ("Failed to init …: <why>", as the media controls do). The web processes' half of the
// entries is the extension in web_process/, which WebKit loads into each of them.
//
// 1. WebKit's own media player (2.50). Every media element that plays is put on the session
//    bus as an MPRIS player of WebKit's (org.mpris.MediaPlayer2.<app id>.Sandboxed.instance-N)
//    beside the program's, and `playerctl` or the desktop's widgets may pick it. The web
//    processes get a private bus instead (web_process_bus.h), its address handed to the
//    extension, which points their DBUS_SESSION_BUS_ADDRESS at it before any page runs.
//    Checked by e2e_one_player (one player, the program's, while the window plays audio).
//    Missing (the extension's folder is not beside the executable, or the bus cannot start):
//    WebKit's player stands beside the program's; the page plays all the same.
//
// 2. Discarded media elements (2.50). WebKit keeps each media element's bus connection and
//    media session until the element is collected, and the page's small heap is collected
//    seldom: after a few hundred track changes the private bus would be past its cap on peers.
//    A new element joining the private bus means the last one was discarded: a moment later
//    the extension is asked to collect the page's heap at once. WebKitGTK offers no collection
//    in its API, and JavaScriptCore's public JSGarbageCollect only reports garbage to the
//    engine, whose timer on a busy machine held the collection off for longer than a track
//    plays; the full collection JavaScriptCore exports for debugging runs at once (about 10 ms
//    on this page's heap), so the extension looks it up. Checked by e2e_flow_skips (the web
//    process lets go of discarded elements' connections). Missing (the symbol is gone from a
//    later JavaScriptCore): JSGarbageCollect's hint, said once by each web process;
//    connections then go at the engine's pace.
//
// 3. Fallback audio sinks (2.50, GStreamer 1.22). The media pipeline's automatic audio sink takes,
//    each time a pipeline is built, the best sink that opens at that moment. A pipeline built
//    while the sound server is away (the page's reload after a restart, a track started in that
//    moment) gets the next one that opens: OpenAL, whose own null device plays nothing and which
//    never reports a server it loses, or at last a fake sink. Either plays on silently with its
//    clock running, and the page hears of nothing. Once a web process has played through one
//    sink, the extension refuses a pipeline given another with the engine's own "could not open
//    for writing" error, which the page's player tries again a moment later (stallRepair.ts).
//    Checked by e2e_flow_frozen_resume (three restarts of the test's PulseAudio while a track
//    plays, two with no server for a second: the tone is back each time; on GStreamer's log the
//    refused reload picked a fake sink). Missing (the engine's bins have no element-added
//    signal): said once by each web process; a track rebuilt during a restart may play silently
//    until another track starts.

#include <webkit2/webkit2.h>

#include <memory>

#include "shell/platform/gtk/web_process_bus.h"

namespace shell::platform::gtk {

class WebKitCompat {
 public:
  // Applies the entries to `context`, before it makes its first web process.
  static std::unique_ptr<WebKitCompat> install(WebKitWebContext* context);

  WebKitCompat(const WebKitCompat&) = delete;
  WebKitCompat& operator=(const WebKitCompat&) = delete;

 private:
  WebKitCompat() = default;

  // Web processes keep their bus to the end: held until the context is gone.
  std::unique_ptr<WebProcessBus> web_process_bus_;
};

}  // namespace shell::platform::gtk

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
//    seldom: with each track change another connection would stay, towards the private bus's
//    cap on peers, and another media session with it.
//    The extension watches each page's document, from a script world of its own, for media
//    elements taken out of it, and once the page's turn is over collects the heap at once.
//    WebKitGTK offers no collection in its API (2.50's WebKitWebContext and web extension
//    headers have none), and JavaScriptCore's public JSGarbageCollect only reports garbage to
//    the engine, whose timer on a busy machine held the collection off for longer than a track
//    plays; the full collection JavaScriptCore exports for debugging runs at once (about 10 ms
//    on this page's heap), so the extension looks it up. Checked by e2e_web_bus (joins bring no
//    collection, a discard brings one) and e2e_flow_skips (the web process lets go of discarded
//    elements' connections). Missing (the symbol gone from a later JavaScriptCore):
//    JSGarbageCollect's hint, said once by each web process; connections then go at the
//    engine's pace.
//
// 3. The media engine's start (2.50). WebKit starts GStreamer, and loads the plugins every
//    playback needs, on the web process's main thread when the page's first media element
//    loads, which after sign-in is when the library first shows: the page drew no frame for
//    about a second where GStreamer's registry had to be rebuilt (a first start, a new home,
//    updated plugins), a couple of hundred milliseconds otherwise. The extension starts both on
//    a thread of its own once the first page's document has loaded and drawn its first frame
//    (web_process/media_warm_up.h).
//    Checked by e2e_media_warm_up (the plugins are in the web process on the sign-in screen,
//    with no media element, stream or media session). Missing (GStreamer cannot start there):
//    WebKit starts it at the first media element, as before, said once by each web process.
//
// 4. Drawing without the compositor (2.50, 2.54). On a CPU rasteriser the window draws without
//    WebKit's compositor (hardware acceleration policy never), at a fraction of its cost in
//    cores. WebKitGTK 2.54 then shows only what it has just repainted: the rest of the window
//    is black (the whole window at the top of a view, the title and player bars after a
//    click). 2.50 draws it whole. Checked by e2e_flow_views (the top bar's pictures at the top
//    of a view). Missing (a WebKitGTK after 2.50): WebKit's own policy, its compositor on the
//    CPU; not said, since the window then looks as it should and it is WebKit's default.
//
// 5. Fallback audio sinks (2.50, GStreamer 1.22). The media pipeline's automatic audio sink takes,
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
//
// 6. Memory kept after the page's work (2.50, glibc 2.36). After a sign-in and a library of
//    10,000 tracks shown, the web process held 73-88 MB anonymous, varying with how long ago
//    the engine last collected on its own; a full collection gave back 4-24 MB of script heap
//    and malloc_trim a further 5-6 MB that glibc kept free in its heaps, after which the process
//    stayed at 63-64 MB. Once a page's document has been unchanged for 5 s after a change, the
//    extension collects the heap at once (as in entry 2, unless a discard has since) and trims
//    the C heap. Checked by e2e_web_bus (garbage held by nothing goes once the document is
//    quiet); the figures by resource_bench.mjs memory. Missing (the collection symbol gone): the
//    public hint, as in entry 2; the trim still runs.
//
// 7. Animations on a CPU rasteriser (2.50). While any animation runs on the document's
//    timeline, stepped or not, WebKit updates the page every display frame (its VBlankMonitor
//    thread and a rendering update 60 times a second), which cost the docked player at rest
//    more than its ~15 held frames' own repaints. The shell marks the root `cpu-raster`
//    (cpu_raster_mark.h), and the page's half, web/src/styles/heldFrames.ts, holds the endless
//    animations as frames, takes each off the timeline and moves it on by a timer at its next
//    change. Checked by e2e_motion (the refresh thread stays asleep while the bars change, no
//    bar a step behind). Missing (an engine that keeps a timeline-less animation ticking): the
//    old cost, the same frames; not said, since nothing then looks different.

#include <webkit2/webkit2.h>

#include <memory>

#include "shell/platform/gtk/web_process_bus.h"

namespace shell::platform::gtk {

class WebKitCompat {
 public:
  // Applies the entries to `context`, before it makes its first web process.
  static std::unique_ptr<WebKitCompat> install(WebKitWebContext* context);

  // Whether this WebKitGTK draws the whole window without its compositor.
  static bool draws_whole_without_compositor();

  WebKitCompat(const WebKitCompat&) = delete;
  WebKitCompat& operator=(const WebKitCompat&) = delete;

 private:
  WebKitCompat() = default;

  // Web processes keep their bus to the end: held until the context is gone.
  std::unique_ptr<WebProcessBus> web_process_bus_;
};

}  // namespace shell::platform::gtk

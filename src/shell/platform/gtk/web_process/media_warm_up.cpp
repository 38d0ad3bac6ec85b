#include "shell/platform/gtk/web_process/media_warm_up.h"

#include <gst/gst.h>

#include <thread>

namespace shell::platform::gtk {
namespace {

// What any audio playback of the web view loads as it starts (seen with
// GST_DEBUG=GST_PLUGIN_LOADING:4): the pipeline, its queues and type finding, the sink and its
// pick, conversion, volume and rate. Formats' own parsers and decoders load later, on streaming
// threads.
constexpr const char* kPlaybackPlugins[] = {
    "coreelements",  "playback", "typefindfunctions", "app",           "autodetect", "pulseaudio", "audioconvert",
    "audioresample", "volume",   "audiofx",           "debugutilsbad",
};

void warm_up() {
  if (!gst_init_check(nullptr, nullptr, nullptr)) return;
  for (const char* name : kPlaybackPlugins) {
    // A plugin this system lacks is WebKit's to do without, as it would be anyway.
    if (GstPlugin* plugin = gst_plugin_load_by_name(name)) gst_object_unref(plugin);
  }
}

}  // namespace

void warm_up_media_engine() { std::thread(warm_up).detach(); }

}  // namespace shell::platform::gtk

#include "shell/platform/gtk/web_process/media_warm_up.h"

#include <gst/gst.h>

#include <cstdio>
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
  GError* error = nullptr;
  if (!gst_init_check(nullptr, nullptr, &error)) {
    std::fprintf(stderr, "Failed to init the media engine's early start: %s\n",
                 error ? error->message : "GStreamer did not start");
    if (error) g_error_free(error);
    return;
  }
  for (const char* name : kPlaybackPlugins) {
    // A plugin this system lacks is WebKit's to do without, as it would be anyway.
    if (GstPlugin* plugin = gst_plugin_load_by_name(name)) gst_object_unref(plugin);
  }
}

constexpr const char* kStartedKey = "tavro-media-warm-up";

void on_document_loaded(WebKitWebPage* page, gpointer extension) {
  g_signal_handlers_disconnect_by_func(page, reinterpret_cast<gpointer>(on_document_loaded), extension);
  if (g_object_get_data(G_OBJECT(extension), kStartedKey)) return;
  g_object_set_data(G_OBJECT(extension), kStartedKey, GINT_TO_POINTER(1));
  std::thread(warm_up).detach();
}

void on_page_created(WebKitWebExtension* extension, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "document-loaded", G_CALLBACK(on_document_loaded), extension);
}

}  // namespace

void warm_up_media_engine_after_first_document(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}

}  // namespace shell::platform::gtk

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
constexpr const char* kWorldKey = "tavro-media-warm-up-world";

// In a script world of the extension's own, so the page's scripts neither see nor replace the
// calls. The timeout's task runs once the frame the callback precedes has been drawn.
constexpr const char* kAfterFrameScript = "(start) => requestAnimationFrame(() => setTimeout(start))";

void start_once(gpointer extension) {
  if (g_object_get_data(G_OBJECT(extension), kStartedKey)) return;
  g_object_set_data(G_OBJECT(extension), kStartedKey, GINT_TO_POINTER(1));
  std::thread(warm_up).detach();
}

// A document left before its frame was drawn never calls back; the next one asks again.
void on_document_loaded(WebKitWebPage* page, gpointer extension) {
  if (g_object_get_data(G_OBJECT(extension), kStartedKey)) {
    g_signal_handlers_disconnect_by_func(page, reinterpret_cast<gpointer>(on_document_loaded), extension);
    return;
  }
  auto* world = static_cast<WebKitScriptWorld*>(g_object_get_data(G_OBJECT(extension), kWorldKey));
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  JSCContext* js = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* schedule = jsc_context_evaluate(js, kAfterFrameScript, -1);
  JSCValue* start = jsc_value_new_function(js, nullptr, G_CALLBACK(start_once), extension, nullptr, G_TYPE_NONE, 0);
  JSCValue* done = jsc_value_function_call(schedule, JSC_TYPE_VALUE, start, G_TYPE_NONE);
  if (jsc_context_get_exception(js)) {
    // Where no frame can be awaited, at once, as before.
    jsc_context_clear_exception(js);
    start_once(extension);
  }
  g_object_unref(done);
  g_object_unref(start);
  g_object_unref(schedule);
  g_object_unref(js);
}

void on_page_created(WebKitWebExtension* extension, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "document-loaded", G_CALLBACK(on_document_loaded), extension);
}

}  // namespace

void warm_up_media_engine_after_first_frame(WebKitWebExtension* extension) {
  g_object_set_data_full(G_OBJECT(extension), kWorldKey, webkit_script_world_new_with_name("tavro-media-warm-up"),
                         g_object_unref);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}

}  // namespace shell::platform::gtk

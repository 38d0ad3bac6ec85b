#include "shell/platform/gtk/web_process/audio_output_guard.h"

#include <gst/gst.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace shell::platform::gtk {
namespace {

constexpr const char* kAutoSink = "autoaudiosink";

struct Guard {
  std::mutex mutex;
  // The factory of the first sink the automatic sink chose in this process.
  std::string output;
  bool hooked = false;
};

const char* factory_name(GstElement* element) {
  GstElementFactory* factory = gst_element_get_factory(element);
  return factory ? GST_OBJECT_NAME(factory) : "";
}

// Pipelines pick their sink on the engine's streaming threads as well as on the main one.
gboolean on_element_added(GSignalInvocationHint*, guint n_params, const GValue* params, gpointer data) {
  if (n_params < 2) return TRUE;
  auto* bin = GST_ELEMENT(g_value_get_object(&params[0]));
  auto* kid = GST_ELEMENT(g_value_get_object(&params[1]));
  if (!bin || !kid || std::strcmp(factory_name(bin), kAutoSink) != 0) return TRUE;
  // Its choice is made on the way to READY; before that it holds a fake sink as a placeholder.
  if (GST_STATE_NEXT(bin) != GST_STATE_READY) return TRUE;
  const std::string chosen = factory_name(kid);
  auto* guard = static_cast<Guard*>(data);
  std::string output;
  {
    std::lock_guard lock(guard->mutex);
    if (guard->output.empty()) guard->output = chosen;
    if (guard->output == chosen) return TRUE;
    output = guard->output;
  }
  const std::string message = "Could not open the sound output (" + output + ")";
  const std::string debug = output + " did not open; " + chosen + " would have played in its place";
  GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_WRITE, message.c_str());
  gst_element_post_message(bin, gst_message_new_error(GST_OBJECT(bin), error, debug.c_str()));
  g_error_free(error);
  return TRUE;
}

// GstBin gets its class as GStreamer starts (the extension's warm-up or the engine's first media
// element, on whichever thread): the hook goes in then, without starting GStreamer itself.
void on_interface_initialised(gpointer data, gpointer iface) {
  auto* guard = static_cast<Guard*>(data);
  GType type = static_cast<GTypeInterface*>(iface)->g_instance_type;
  if (guard->hooked || g_strcmp0(g_type_name(type), "GstBin") != 0) return;
  guard->hooked = true;
  guint signal = g_signal_lookup("element-added", type);
  if (signal == 0) {
    std::fprintf(stderr, "Failed to init the audio output guard: GstBin has no element-added signal\n");
    return;
  }
  g_signal_add_emission_hook(signal, 0, on_element_added, guard, nullptr);
}

}  // namespace

void refuse_fallback_audio_sinks() {
  // Lives as long as the process: the hook may run until its last pipeline is gone.
  g_type_add_interface_check(new Guard(), on_interface_initialised);
}

}  // namespace shell::platform::gtk

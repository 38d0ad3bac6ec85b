// The web processes' half of webkit_compat.h, which WebKit loads into each of them on their
// main thread before any page of theirs runs.

#include <webkit2/webkit-web-extension.h>

#include "shell/platform/gtk/web_process/audio_output_guard.h"
#include "shell/platform/gtk/web_process/discarded_media.h"
#include "shell/platform/gtk/web_process/media_warm_up.h"

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* user_data) {
  shell::platform::gtk::collect_discarded_media(extension);
  // Before the media engine starts, which the warm-up may do on a thread of its own.
  shell::platform::gtk::refuse_fallback_audio_sinks();
  shell::platform::gtk::warm_up_media_engine_after_first_frame(extension);
  // WebKit's media player: the session bus becomes the private one the UI process hands over.
  // WebKit's media session reads it each time a media element joins.
  auto* data = const_cast<GVariant*>(user_data);
  if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE_STRING)) return;
  const char* address = g_variant_get_string(data, nullptr);
  if (*address) g_setenv("DBUS_SESSION_BUS_ADDRESS", address, TRUE);
}

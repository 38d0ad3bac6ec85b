/*
 * Routes SIGTERM, SIGINT and SIGHUP through GLib's main loop to the quit callback.
 */
#include "shell/core/quit_signals.h"

#include <glib-unix.h>
#include <signal.h>

namespace shell {

QuitSignals::QuitSignals(std::function<void()> quit) : quit_(std::move(quit)) {
  for (int signum : {SIGTERM, SIGINT, SIGHUP}) {
    sources_.push_back(g_unix_signal_add(
        signum,
        [](gpointer self) -> gboolean {
          static_cast<QuitSignals*>(self)->quit_();
          // G_SOURCE_CONTINUE keeps the source, so a repeated signal calls quit again.
          return G_SOURCE_CONTINUE;
        },
        this));
  }
}

QuitSignals::~QuitSignals() {
  // The sources hold this object's pointer, so they are removed here.
  for (guint source : sources_) g_source_remove(source);
}

}  // namespace shell

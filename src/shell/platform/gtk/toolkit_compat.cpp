/*
 * Installs a GDK event handler that, on key events, realises a mapped window's visible but
 * unrealised focus widget, then passes every event on to GTK's normal dispatch.
 */
#include "shell/platform/gtk/toolkit_compat.h"

#include <gtk/gtk.h>

namespace shell::platform::gtk {

namespace {

void realize_focus_for_key(GdkEvent* event) {
  if (event->type != GDK_KEY_PRESS && event->type != GDK_KEY_RELEASE) return;
  GtkWidget* target = gtk_get_event_widget(event);
  GtkWidget* toplevel = target ? gtk_widget_get_toplevel(target) : nullptr;
  // Only a mapped toplevel window is handled; other targets pass through untouched.
  if (!toplevel || !GTK_IS_WINDOW(toplevel) || !gtk_widget_get_mapped(toplevel)) return;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(toplevel));
  if (focus && !gtk_widget_get_realized(focus) && gtk_widget_get_visible(focus)) gtk_widget_realize(focus);
}

}  // namespace

void install_toolkit_workarounds() {
  gdk_event_handler_set(
      [](GdkEvent* event, gpointer) {
        realize_focus_for_key(event);
        // gdk_event_handler_set replaces GTK's own handler, so without this call no event would
        // reach any widget.
        gtk_main_do_event(event);
      },
      nullptr, nullptr);
}

}  // namespace shell::platform::gtk

/*
 * Gives a frameless window resize borders drawn over its web view. Pointer motion is turned into
 * root coordinates relative to the top-level, edge_at picks an edge or corner, and show() swaps
 * the view's cursor for a resize cursor while the pointer is over one and restores the earlier
 * cursor when it leaves. A primary button press on an edge starts GTK's resize drag. A weak
 * pointer nulls surface_ if the view is destroyed first, and ours_ and replaced_ hold references
 * to the cursor set here and the one it replaced.
 */
#include "shell/platform/gtk/resize_edges.h"

namespace shell::platform::gtk {

namespace {

// Thin enough to leave the page's own edges usable; the corners reach further along each side.
constexpr double kEdge = 6;
constexpr double kCorner = 16;

// Cursor names are the standard resize names for each edge; anything else falls back to "default".
const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH:
      return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return "ne-resize";
    case GDK_WINDOW_EDGE_WEST:
      return "w-resize";
    case GDK_WINDOW_EDGE_EAST:
      return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH:
      return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return "se-resize";
  }
  return "default";
}

// A held first, second or third button means a drag is in progress.
constexpr auto kButtons = static_cast<GdkModifierType>(GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK);
// A maximised, fullscreen or tiled window keeps its size, so no edges are offered then.
constexpr auto kFixedSize =
    static_cast<GdkWindowState>(GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED);

}  // namespace

ResizeEdges::ResizeEdges(GtkWindow* window, GtkWidget* surface) : window_(window), surface_(surface) {
  // If the view is destroyed first, GLib sets surface_ to null, and every later use checks for
  // that.
  g_object_add_weak_pointer(G_OBJECT(surface_), reinterpret_cast<gpointer*>(&surface_));
  gtk_widget_add_events(surface_, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
  g_signal_connect(surface_, "motion-notify-event", G_CALLBACK(on_motion), this);
  g_signal_connect(surface_, "button-press-event", G_CALLBACK(on_press), this);
}

ResizeEdges::~ResizeEdges() {
  if (surface_) {
    g_signal_handlers_disconnect_by_data(surface_, this);
    g_object_remove_weak_pointer(G_OBJECT(surface_), reinterpret_cast<gpointer*>(&surface_));
  }
  g_clear_object(&ours_);
  g_clear_object(&replaced_);
}

// Example, 800 by 600: (3, 10) is on the west edge and within 16 of the top, so NORTH_WEST; (3,
// 300) is WEST; (400, 598) is past 594, so SOUTH; (400, 300) is on no edge and gives nothing.
std::optional<GdkWindowEdge> ResizeEdges::edge_at(double x, double y, int width, int height) {
  if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
  const bool west = x < kEdge, east = x >= width - kEdge, north = y < kEdge, south = y >= height - kEdge;
  if (!west && !east && !north && !south) return std::nullopt;
  const bool near_west = x < kCorner, near_east = x >= width - kCorner;
  const bool near_north = y < kCorner, near_south = y >= height - kCorner;
  if ((north && near_west) || (west && near_north)) return GDK_WINDOW_EDGE_NORTH_WEST;
  if ((north && near_east) || (east && near_north)) return GDK_WINDOW_EDGE_NORTH_EAST;
  if ((south && near_west) || (west && near_south)) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if ((south && near_east) || (east && near_south)) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (north) return GDK_WINDOW_EDGE_NORTH;
  if (south) return GDK_WINDOW_EDGE_SOUTH;
  return west ? GDK_WINDOW_EDGE_WEST : GDK_WINDOW_EDGE_EAST;
}

std::optional<GdkWindowEdge> ResizeEdges::edge_under(double x_root, double y_root) const {
  GdkWindow* toplevel = gtk_widget_get_window(GTK_WIDGET(window_));
  // No edges while the window is unrealised, not resizable, or in a fixed-size state.
  if (!toplevel || !gtk_window_get_resizable(window_) || (gdk_window_get_state(toplevel) & kFixedSize)) {
    return std::nullopt;
  }
  int left = 0, top = 0;
  // The top-level's origin turns root coordinates into window coordinates for edge_at.
  gdk_window_get_origin(toplevel, &left, &top);
  return edge_at(x_root - left, y_root - top, gdk_window_get_width(toplevel), gdk_window_get_height(toplevel));
}

void ResizeEdges::show(std::optional<GdkWindowEdge> edge) {
  GdkWindow* target = surface_ ? gtk_widget_get_window(surface_) : nullptr;
  if (!target) return;
  GdkCursor* current = gdk_window_get_cursor(target);
  if (!edge) {
    // The web view sets its cursor only when the page's changes, so it must find its own back;
    // one it set meanwhile is newer and stays.
    if (shown_ && current == ours_) gdk_window_set_cursor(target, replaced_);
    g_clear_object(&ours_);
    g_clear_object(&replaced_);
    shown_.reset();
    return;
  }
  // Same edge and our cursor still shown: nothing to change.
  if (shown_ == edge && current == ours_) return;
  // The cursor to restore is captured on the first edge, or when the view has set a newer cursor
  // over ours.
  if (!shown_ || current != ours_) {
    g_clear_object(&replaced_);
    replaced_ = current ? GDK_CURSOR(g_object_ref(current)) : nullptr;
  }
  g_clear_object(&ours_);
  ours_ = gdk_cursor_new_from_name(gdk_window_get_display(target), cursor_name(*edge));
  gdk_window_set_cursor(target, ours_);
  shown_ = edge;
}

gboolean ResizeEdges::on_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<ResizeEdges*>(data);
  // A drag that began in the page stays the page's, wherever it goes.
  if (event->state & kButtons) return FALSE;
  auto edge = self->edge_under(event->x_root, event->y_root);
  self->show(edge);
  // Motion over an edge is consumed so the page sees no hover there; elsewhere it passes on.
  return edge ? TRUE : FALSE;
}

gboolean ResizeEdges::on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<ResizeEdges*>(data);
  auto edge = self->edge_under(event->x_root, event->y_root);
  if (!edge) return FALSE;
  // Only a primary single press starts a resize, yet any press on an edge is consumed and kept
  // from the page.
  if (event->button == GDK_BUTTON_PRIMARY && event->type == GDK_BUTTON_PRESS) {
    gtk_window_begin_resize_drag(self->window_, *edge, static_cast<gint>(event->button),
                                 static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
  }
  return TRUE;
}

}  // namespace shell::platform::gtk

#pragma once
// Resize edges for a window without a system frame: near an edge or a corner the pointer shows
// the matching cursor, and a left press there starts the toolkit's own resize drag, so the
// window manager keeps the size hints (the minimum size) as it does for a framed window.

#include <gtk/gtk.h>

#include <optional>

namespace shell::platform::gtk {

class ResizeEdges {
 public:
  // `surface` is the widget that fills the window and takes its pointer input (the web view).
  // Connect this before the surface's other handlers: a press it takes goes no further.
  ResizeEdges(GtkWindow* window, GtkWidget* surface);
  ~ResizeEdges();
  ResizeEdges(const ResizeEdges&) = delete;
  ResizeEdges& operator=(const ResizeEdges&) = delete;

  // The edge under a point in window coordinates, if any, for a window of the given size.
  static std::optional<GdkWindowEdge> edge_at(double x, double y, int width, int height);

 private:
  static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer self);

  std::optional<GdkWindowEdge> edge_under(double x_root, double y_root) const;
  void show(std::optional<GdkWindowEdge> edge);

  GtkWindow* window_;
  GtkWidget* surface_;  // weak: null once the widget is gone
  std::optional<GdkWindowEdge> shown_;
  GdkCursor* ours_ = nullptr;
  GdkCursor* replaced_ = nullptr;  // the surface's own cursor while ours is shown
};

}  // namespace shell::platform::gtk

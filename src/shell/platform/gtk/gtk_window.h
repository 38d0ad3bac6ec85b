/*
 * Declares the native window that couples one GTK top-level with one WebKit web view, forwarding
 * its events through WindowEvents. Handlers are static members connected with the object as data,
 * so they can reach the private state: press_ records the held button for start_dragging, and
 * window_ and view_ turn null once GTK destroys the window.
 */
#pragma once
// A GTK window holding one WebKit web view.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "shell/platform/gtk/resize_edges.h"
#include "shell/platform/platform.h"

namespace shell::platform::gtk {

class GtkWebWindow final : public NativeWindow {
 public:
  // With accelerated_compositing false the view's hardware acceleration is set to never.
  GtkWebWindow(const WindowConfig& config, const std::string& url, WebKitWebContext* context,
               WebKitUserContentManager* scripts, std::span<const std::uint8_t> icon_png, WindowEvents events,
               bool accelerated_compositing = true);
  ~GtkWebWindow() override;

  const std::string& label() const override { return label_; }
  void minimize() override;
  void toggle_maximize() override;
  bool is_maximized() const override;
  void close() override;
  Result<void> start_dragging() override;
  Result<NativeWindowHandle> native_handle() const override;
  void eval_script(const std::string& script) override;
  void present() override;
  void call_async_function(const std::string& body, std::function<void(Result<std::string>)> done) override;

  // Gives callers the underlying GtkWindow, for example as a dialog parent.
  GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }

 private:
  // Each handler receives this object as its last argument.
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_run_color_chooser(WebKitWebView*, WebKitColorChooserRequest* request, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                  gpointer self);
  // Drags from other programs are the shell's; the page's own drags stay the web view's.
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
  static void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint x, gint y, GtkSelectionData* data,
                                    guint info, guint time, gpointer self);
  static void on_drag_leave(GtkWidget*, GdkDragContext* context, guint time, gpointer self);
  // True only when a files_dropped callback is set and the drag offers a URI list.
  bool takes_files(GdkDragContext* context) const;

  // The last single button press, kept in root coordinates with its event time for a move drag.
  struct Press {
    guint button = 0;
    gint x_root = 0, y_root = 0;
    guint32 time = 0;
  };

  std::string label_;
  // Nulled by on_destroy together with view_; every method checks one of them before use.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WindowEvents events_;
  // Set by a button press and cleared by any release.
  std::optional<Press> press_;
  std::unique_ptr<ResizeEdges> resize_edges_;  // without a system frame only
};

}  // namespace shell::platform::gtk

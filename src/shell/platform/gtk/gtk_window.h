#pragma once
// A GTK window holding one WebKit web view.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/platform/platform.h"

namespace shell::platform::gtk {

class GtkWebWindow final : public NativeWindow {
 public:
  GtkWebWindow(const WindowConfig& config, WebKitWebContext* context, WebKitUserContentManager* scripts,
               std::span<const std::uint8_t> icon_png, WindowEvents events, bool accelerated_compositing = true);
  ~GtkWebWindow() override;

  const std::string& label() const override { return label_; }
  void minimize() override;
  void toggle_maximize() override;
  bool is_maximized() const override;
  void close() override;
  Result<void> start_dragging() override;
  Result<NativeWindowHandle> native_handle() const override;
  void eval_script(const std::string& script) override;
  void load_url(const std::string& url) override;
  void present() override;
  void call_async_function(const std::string& body, std::function<void(Result<std::string>)> done) override;

  GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }

 private:
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_run_color_chooser(WebKitWebView*, WebKitColorChooserRequest* request, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);

  struct Press {
    guint button = 0;
    gint x_root = 0, y_root = 0;
    guint32 time = 0;
  };

  std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WindowEvents events_;
  std::optional<Press> press_;
};

}  // namespace shell::platform::gtk

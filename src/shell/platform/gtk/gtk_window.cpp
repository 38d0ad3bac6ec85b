/*
 * Builds a top-level GTK window around one WebKit web view, applies the window configuration and
 * hands the view's events to the WindowEvents callbacks. Every signal handler is a static function
 * given this object as data, which lets the destructor disconnect them all by that data before
 * destroying the widgets. When GTK destroys the window, window_ and view_ are nulled, so the
 * public methods afterwards return early or report the window as closed. Button presses are
 * recorded in press_ for start_dragging, drags from other programs are taken from the web view to
 * deliver local file paths, and colour inputs get a modal GTK chooser.
 */
#include "shell/platform/gtk/gtk_window.h"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

#include <vector>

#include "shell/platform/gtk/context_menu.h"

namespace shell::platform::gtk {

namespace {

// Decodes PNG bytes into a pixbuf that the caller must release; empty or undecodable input gives
// null.
GdkPixbuf* load_png(std::span<const std::uint8_t> png) {
  if (png.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  // The loader must be closed before the pixbuf is complete; on a failed write it is still closed
  // before release.
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The pixbuf belongs to the loader, which is released below, so the caller's reference is
    // taken here.
    if (pixbuf) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

}  // namespace

// The order matters: the view is built and loading before the window is shown, and every handler
// is connected before any signal can reach it.
GtkWebWindow::GtkWebWindow(const WindowConfig& config, const std::string& url, WebKitWebContext* context,
                           WebKitUserContentManager* scripts, std::span<const std::uint8_t> icon_png,
                           WindowEvents events, bool accelerated_compositing)
    : label_(config.label), events_(std::move(events)) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_deletable(window, config.closable);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);

  GdkGeometry geometry{};
  int hints = 0;
  // A minimum or maximum is applied only when both width and height are given; one of the pair
  // alone is ignored.
  if (config.min_width && config.min_height) {
    geometry.min_width = *config.min_width;
    geometry.min_height = *config.min_height;
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (config.max_width && config.max_height) {
    geometry.max_width = *config.max_width;
    geometry.max_height = *config.max_height;
    hints |= GDK_HINT_MAX_SIZE;
  }
  // Geometry hints are set only when at least one pair was complete.
  if (hints) gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));

  if (config.transparent) {
    // A transparent page needs an ARGB visual under the window and an unpainted background.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_))) {
      gtk_widget_set_visual(window_, visual);
    }
    gtk_widget_set_app_paintable(window_, TRUE);
  }
  // A missing or unreadable icon leaves the default icon.
  if (GdkPixbuf* icon = load_png(icon_png)) {
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }

  // The page starts its own audio from media keys and the end of a track, not only from clicks;
  // the default policy refuses sound without a user gesture.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", scripts,
                                       "website-policies", policies, nullptr));
  g_object_unref(policies);
  // The label is copied onto the view and freed with it; GtkSchemeRequest::window_label reads it
  // back from a request's view.
  g_object_set_data_full(G_OBJECT(view_), "tavro-window-label", g_strdup(label_.c_str()), g_free);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_javascript(settings, TRUE);
  // Matches the autoplay policy above: playback needs no user gesture.
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  // Hardware acceleration is only ever switched off here; otherwise WebKit's default policy stays.
  if (!accelerated_compositing) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  if (config.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  // The invisible resize border is added only when the window has no system frame to resize it
  // with.
  if (!config.decorations) resize_edges_ = std::make_unique<ResizeEdges>(window, GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button_release), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "run-color-chooser", G_CALLBACK(on_run_color_chooser), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
  // Connected before the web view's own handlers run, which they keep from foreign drags.
  g_signal_connect(view_, "drag-motion", G_CALLBACK(on_drag_motion), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(on_drag_leave), this);

  // Asked for first: the network and web processes start while the window maps, which on a
  // server without a GPU takes tens of milliseconds of round trips.
  webkit_web_view_load_uri(view_, url.c_str());

  // Maximised and fullscreen states are requested before the window is shown.
  if (config.maximized) gtk_window_maximize(window);
  if (config.fullscreen) gtk_window_fullscreen(window);
  if (config.visible) {
    gtk_widget_show_all(window_);
    if (config.focus) gtk_window_present(window);
  } else {
    // A hidden window is still realised so it has a GdkWindow; native_handle reports invalid_state
    // without one.
    gtk_widget_realize(window_);
  }
}

// Handlers are disconnected first, so destroying the window here does not run on_destroy and fire
// the destroyed event from inside the destructor; after GTK already destroyed the window there is
// nothing left to do.
GtkWebWindow::~GtkWebWindow() {
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(window_);
  }
}

// GTK destroyed the window (closed by the user or by close()); nulling both pointers makes every
// later call a no-op or a "window is closed" error.
void GtkWebWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  self->window_ = nullptr;
  self->view_ = nullptr;
  if (self->events_.destroyed) self->events_.destroyed();
}

gboolean GtkWebWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  // Only single presses are recorded, not the extra double- and triple-click events; FALSE lets
  // the page still receive the click.
  if (event->type == GDK_BUTTON_PRESS) {
    self->press_ =
        Press{event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time};
  }
  return FALSE;
}

// Any release clears the press, so start_dragging fails once the button is up.
gboolean GtkWebWindow::on_button_release(GtkWidget*, GdkEventButton*, gpointer data) {
  static_cast<GtkWebWindow*>(data)->press_.reset();
  return FALSE;
}

void GtkWebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (event == WEBKIT_LOAD_COMMITTED && self->events_.page_committed) self->events_.page_committed();
  if (event == WEBKIT_LOAD_FINISHED && self->events_.page_loaded) self->events_.page_loaded();
}

// Returning TRUE suppresses the menu; it does so only when no items remain after dropping the
// navigation ones.
gboolean GtkWebWindow::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                       gpointer) {
  drop_navigation_items(menu);
  return webkit_context_menu_get_n_items(menu) == 0;  // nothing left: no menu at all
}

namespace {

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

// GTK knows the source widget only for drags started in this process, so a null source means
// another program.
bool from_this_program(GdkDragContext* context) { return gtk_drag_get_source_widget(context) != nullptr; }

}  // namespace

// Files are accepted only when a files_dropped callback exists and the drag offers a
// text/uri-list.
bool GtkWebWindow::takes_files(GdkDragContext* context) const {
  if (!events_.files_dropped) return false;
  for (GList* it = gdk_drag_context_list_targets(context); it; it = it->next) {
    if (GDK_POINTER_TO_ATOM(it->data) == uri_list_atom()) return true;
  }
  return false;
}

gboolean GtkWebWindow::on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  // FALSE leaves the page's own drags to the web view.
  if (from_this_program(context)) return FALSE;
  // An empty action tells the source the drop would be refused.
  gdk_drag_status(context, self->takes_files(context) ? GDK_ACTION_COPY : static_cast<GdkDragAction>(0), time);
  return TRUE;
}

gboolean GtkWebWindow::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (from_this_program(context)) return FALSE;
  // The data is asked for as a URI list and arrives in on_drag_data_received; otherwise the drop
  // is finished as failed.
  if (self->takes_files(context))
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
  else
    gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

void GtkWebWindow::on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                         GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (from_this_program(context)) return;
  // Stops the web view's own handler, so the page never receives a foreign drop.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::string> paths;
  if (gchar** uris = gtk_selection_data_get_uris(selection)) {
    for (gchar** uri = uris; *uri; ++uri) {
      // Only local files: an address dragged from a browser names nothing to read.
      if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
        paths.emplace_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  if (!paths.empty() && self->events_.files_dropped) self->events_.files_dropped(paths);
}

void GtkWebWindow::on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer) {
  // Keeps foreign drags that leave the view away from the web view, matching the motion and drop
  // handlers.
  if (!from_this_program(context)) g_signal_stop_emission_by_name(widget, "drag-leave");
}

// Reports navigations and new-window requests to the callback but never decides them; other
// decision types, or no callback, are passed over untouched.
gboolean GtkWebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (!self->events_.navigation_requested || (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !new_window))
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  self->events_.navigation_requested(uri ? uri : "", new_window);
  return FALSE;  // the web view's own decision
}

namespace {

// The colour chooser of one request: follows the choice live, and leaves the old colour on cancel.
struct ColorChoice {
  WebKitColorChooserRequest* request;
  GdkRGBA original;
  GtkWidget* dialog;
};

// Disconnects both objects' handlers before destroying the dialog, so neither the dialog's
// response nor the request's "finished" can reach this choice once it is deleted; also drops the
// request reference taken when the choice was made.
void end_color_choice(ColorChoice* choice) {
  g_signal_handlers_disconnect_by_data(choice->request, choice);
  g_signal_handlers_disconnect_by_data(choice->dialog, choice);
  gtk_widget_destroy(choice->dialog);
  g_object_unref(choice->request);
  delete choice;
}

}  // namespace

gboolean GtkWebWindow::on_run_color_chooser(WebKitWebView*, WebKitColorChooserRequest* request, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  // Without a window there is no parent, so FALSE lets WebKit handle the request.
  if (!self->window_) return FALSE;
  // WebKit's own chooser is not modal: the page behind it would keep taking input.
  GtkWidget* dialog = gtk_color_chooser_dialog_new("Szín választás", GTK_WINDOW(self->window_));
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  // The extra reference keeps the request valid until end_color_choice releases it.
  auto* choice = new ColorChoice{WEBKIT_COLOR_CHOOSER_REQUEST(g_object_ref(request)), {}, dialog};
  webkit_color_chooser_request_get_rgba(request, &choice->original);
  gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(dialog), FALSE);
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &choice->original);

  // Each change in the dialog is sent to the page at once, so the input follows the choice live.
  g_signal_connect(dialog, "notify::rgba", G_CALLBACK(+[](GObject* chooser, GParamSpec*, gpointer data) {
                     GdkRGBA rgba;
                     gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(chooser), &rgba);
                     webkit_color_chooser_request_set_rgba(static_cast<ColorChoice*>(data)->request, &rgba);
                   }),
                   choice);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                     auto* choice = static_cast<ColorChoice*>(data);
                     // OK takes the dialog's colour; cancel or closing the dialog sends the
                     // original back.
                     GdkRGBA rgba = choice->original;
                     if (response == GTK_RESPONSE_OK) gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &rgba);
                     webkit_color_chooser_request_set_rgba(choice->request, &rgba);
                     // A reference of its own is taken because end_color_choice releases the
                     // choice's; ending the choice before finishing disconnects the "finished"
                     // handler, so finish cannot end the same choice a second time.
                     WebKitColorChooserRequest* request = WEBKIT_COLOR_CHOOSER_REQUEST(g_object_ref(choice->request));
                     end_color_choice(choice);
                     webkit_color_chooser_request_finish(request);
                     g_object_unref(request);
                   }),
                   choice);
  // The page can end the request itself (the input went away).
  g_signal_connect(request, "finished", G_CALLBACK(+[](WebKitColorChooserRequest*, gpointer data) {
                     end_color_choice(static_cast<ColorChoice*>(data));
                   }),
                   choice);
  gtk_widget_show(dialog);
  // TRUE tells WebKit this handler owns the request.
  return TRUE;
}

void GtkWebWindow::minimize() {
  if (window_) gtk_window_iconify(GTK_WINDOW(window_));
}

void GtkWebWindow::toggle_maximize() {
  if (!window_) return;
  // Toggles from the window's current state as GTK reports it.
  if (is_maximized()) {
    gtk_window_unmaximize(GTK_WINDOW(window_));
  } else {
    gtk_window_maximize(GTK_WINDOW(window_));
  }
}

bool GtkWebWindow::is_maximized() const { return window_ && gtk_window_is_maximized(GTK_WINDOW(window_)); }

void GtkWebWindow::close() {
  if (window_) gtk_window_close(GTK_WINDOW(window_));
}

// Starts a window move with the button, position and time of the press still held; fails when the
// window is closed or no button is down.
Result<void> GtkWebWindow::start_dragging() {
  if (!window_) return make_error(ErrorKind::not_found, "window is closed");
  if (!press_) return make_error(ErrorKind::invalid_state, "no pointer button is pressed");
  gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(press_->button), press_->x_root, press_->y_root,
                             press_->time);
  return {};
}

Result<NativeWindowHandle> GtkWebWindow::native_handle() const {
  if (!window_) return make_error(ErrorKind::not_found, "window is closed");
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  if (!gdk_window) return make_error(ErrorKind::invalid_state, "window is not realised");
  // On X11 the handle is the window's XID; on Wayland it is the wl_surface pointer cast to the
  // handle type.
  if (GDK_IS_X11_WINDOW(gdk_window)) return static_cast<NativeWindowHandle>(gdk_x11_window_get_xid(gdk_window));
  // Kept as a native Wayland window, not forced onto XWayland: MPRIS needs no window, XWayland may be absent.
  if (GDK_IS_WAYLAND_WINDOW(gdk_window))
    return reinterpret_cast<NativeWindowHandle>(gdk_wayland_window_get_wl_surface(gdk_window));
  return make_error(ErrorKind::unsupported, "window is neither an X11 nor a Wayland window");
}

void GtkWebWindow::eval_script(const std::string& script) {
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void GtkWebWindow::present() {
  if (!window_) return;
  // A request from another process carries no event time; the server's time keeps window
  // managers from taking it for a focus steal.
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  // Only X11 has a server time to ask for; elsewhere GDK_CURRENT_TIME is passed.
  guint32 time = gdk_window && GDK_IS_X11_WINDOW(gdk_window) ? gdk_x11_get_server_time(gdk_window) : GDK_CURRENT_TIME;
  gtk_window_present_with_time(GTK_WINDOW(window_), time);
}

// The body runs inside an async arrow function, so it may await and must return its value; done is
// called once, at once when the window is closed, otherwise when the call completes.
void GtkWebWindow::call_async_function(const std::string& body, std::function<void(Result<std::string>)> done) {
  if (!view_) {
    done(make_error(ErrorKind::not_found, "window is closed"));
    return;
  }
  // The page's own JSON keeps the native side out of converting JavaScript values.
  std::string wrapped = "const __value = await (async () => {\n" + body +
                        "\n})();\nreturn JSON.stringify(__value === undefined ? null : __value);";
  // The callback moves to the heap so it outlives this call; the completion lambda takes it back
  // into a unique_ptr and frees it on every path.
  auto* callback = new std::function<void(Result<std::string>)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view_, wrapped.c_str(), static_cast<gssize>(wrapped.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Result<std::string>)>> fn(
            static_cast<std::function<void(Result<std::string>)>*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          std::string message = error ? error->message : "evaluation failed";
          if (error) g_error_free(error);
          (*fn)(make_error(ErrorKind::internal, message));
          return;
        }
        // JSON.stringify gives a string for most values; for a function it gives undefined, which
        // arrives as a non-string and becomes "null". Example: "return 1 + 1" yields "2", a body
        // with no return yields "null".
        gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : g_strdup("null");
        std::string out(text);
        g_free(text);
        g_object_unref(value);
        (*fn)(std::move(out));
      },
      callback);
}

}  // namespace shell::platform::gtk

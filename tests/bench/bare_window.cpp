// The baseline of the benchmarks: a bare GTK window with a WebKit view loading a one-line page,
// or the HTML file given, with WebKit's defaults except for compositing, which follows tavro's
// choice unless told otherwise. Prints "rendered compositing=on|off" once the page has painted a
// frame (the mode as the page finds it); then exits, or with --stay keeps running until stopped.
//
//   tavro_bench_bare_window [--stay] [--eval-stdin] [--scheme-file FILE] [--compositing MODE]
//                           [page.html [base-uri]]
//
// --compositing as-tavro (the default): off where EGL finds only a CPU rasteriser, as tavro decides
//   it; off: off without asking EGL (a baseline that should not pay for tavro's probe); webkit:
//   WebKit's own policy. WebKit's environment variables decide over each.
// --eval-stdin: each line read from stdin is the body of an async function run in the page; its
//   answer is printed as one line, "result <JSON>" or "error <text>".
// --scheme-file FILE: the view's own custom scheme, bench://localhost/, serves the page at "/"
//   and FILE (read anew for each request, like a command reading a file) at "/file".

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "shell/platform/gtk/gl_renderer_probe.h"

namespace {

bool stay = false;
std::string html = "<!doctype html><p>Tavro</p>";
std::string scheme_file;

void answer_bench_request(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  GBytes* bytes = nullptr;
  const char* type = "text/html";
  if (path == "/file") {
    gchar* contents = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (!g_file_get_contents(scheme_file.c_str(), &contents, &length, &error)) {
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    bytes = g_bytes_new_take(contents, length);
    type = "application/octet-stream";
  } else {
    bytes = g_bytes_new(html.data(), html.size());
  }
  const gint64 length = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void print_answer(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    std::printf("error %s\n", error->message);
    g_error_free(error);
  } else {
    char* json = jsc_value_to_json(value, 0);
    std::printf("result %s\n", json ? json : "null");
    g_free(json);
    g_object_unref(value);
  }
  std::fflush(stdout);
}

gboolean on_stdin(GIOChannel* channel, GIOCondition, gpointer view) {
  gchar* line = nullptr;
  gsize length = 0;
  GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
    g_free(line);
    return G_SOURCE_REMOVE;
  }
  if (line && length > 0) {
    webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view), line, -1, nullptr, nullptr, nullptr, nullptr,
                                                   print_answer, nullptr);
  }
  g_free(line);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  bool eval_stdin = false;
  enum class Compositing { as_tavro, off, webkit } compositing = Compositing::as_tavro;
  int next = 1;
  for (; next < argc && std::strncmp(argv[next], "--", 2) == 0; ++next) {
    if (std::strcmp(argv[next], "--stay") == 0) {
      stay = true;
    } else if (std::strcmp(argv[next], "--eval-stdin") == 0) {
      eval_stdin = true;
    } else if (std::strcmp(argv[next], "--scheme-file") == 0 && next + 1 < argc) {
      scheme_file = argv[++next];
    } else if (std::strcmp(argv[next], "--compositing") == 0 && next + 1 < argc) {
      const char* mode = argv[++next];
      if (std::strcmp(mode, "webkit") == 0) {
        compositing = Compositing::webkit;
      } else if (std::strcmp(mode, "off") == 0) {
        compositing = Compositing::off;
      } else if (std::strcmp(mode, "as-tavro") != 0) {
        std::fprintf(stderr, "unknown compositing mode %s\n", mode);
        return 2;
      }
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[next]);
      return 2;
    }
  }
  std::string base = "about:blank";
  if (next < argc) {
    gchar* text = nullptr;
    if (!g_file_get_contents(argv[next], &text, nullptr, nullptr)) {
      std::fprintf(stderr, "cannot read %s\n", argv[next]);
      return 2;
    }
    html = text;
    g_free(text);
    if (next + 1 < argc) base = argv[next + 1];
  }
  if (!scheme_file.empty()) {
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bench", answer_bench_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "bench");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bench");
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  // As in tavro: the default policy refuses sound without a user gesture, and a player page that
  // never starts would make an idle baseline of a playing one.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "website-policies", policies, nullptr));
  g_object_unref(policies);
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  if (compositing == Compositing::off ||
      (compositing == Compositing::as_tavro && !shell::platform::gtk::probe_gl_renderer().hardware)) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* web_view, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     // 3D transforms are matched only where the view composites.
                     const char* body =
                         "await new Promise((r) => requestAnimationFrame(r));"
                         "return matchMedia('(-webkit-transform-3d)').matches;";
                     webkit_web_view_call_async_javascript_function(
                         web_view, body, -1, nullptr, nullptr, nullptr, nullptr,
                         [](GObject* source, GAsyncResult* result, gpointer) {
                           JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                               WEBKIT_WEB_VIEW(source), result, nullptr);
                           const bool composited = value && jsc_value_to_boolean(value);
                           if (value) g_object_unref(value);
                           std::printf("rendered compositing=%s\n", composited ? "on" : "off");
                           std::fflush(stdout);
                           if (!stay) gtk_main_quit();
                         },
                         nullptr);
                   }),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  if (eval_stdin) {
    GIOChannel* channel = g_io_channel_unix_new(0);
    g_io_add_watch(channel, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_stdin, view);
    g_io_channel_unref(channel);
  }
  gtk_widget_show_all(window);
  if (!scheme_file.empty()) {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/");
  } else {
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html.c_str(), base.c_str());
  }
  gtk_main();
  return 0;
}

// The baseline of the benchmarks: a bare GTK window with a WebKit view loading a one-line page,
// or the HTML file given, with WebKit's defaults. Prints "rendered" once the page has painted a
// frame; then exits, or with --stay keeps running until it is stopped.
//
//   tavro_bench_bare_window [--stay] [page.html [base-uri]]

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {
bool stay = false;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  int next = 1;
  if (next < argc && std::strcmp(argv[next], "--stay") == 0) {
    stay = true;
    ++next;
  }
  std::string html = "<!doctype html><p>Tavro</p>";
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
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget* view = webkit_web_view_new();
  webkit_settings_set_media_playback_requires_user_gesture(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)), FALSE);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* web_view, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     const char* body = "await new Promise((r) => requestAnimationFrame(r)); return 1;";
                     webkit_web_view_call_async_javascript_function(
                         web_view, body, -1, nullptr, nullptr, nullptr, nullptr,
                         [](GObject*, GAsyncResult*, gpointer) {
                           std::printf("rendered\n");
                           std::fflush(stdout);
                           if (!stay) gtk_main_quit();
                         },
                         nullptr);
                   }),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html.c_str(), base.c_str());
  gtk_main();
  return 0;
}

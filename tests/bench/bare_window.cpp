// The baseline of the start-up benchmark: a bare GTK window with a WebKit view loading a
// one-line page. Prints "rendered" once the page has painted a frame, then exits.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* web_view, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     const char* body = "await new Promise((r) => requestAnimationFrame(r)); return 1;";
                     webkit_web_view_call_async_javascript_function(
                         web_view, body, -1, nullptr, nullptr, nullptr, nullptr,
                         [](GObject*, GAsyncResult*, gpointer) {
                           std::printf("rendered\n");
                           std::fflush(stdout);
                           gtk_main_quit();
                         },
                         nullptr);
                   }),
                   nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><p>Tavro</p>", "about:blank");
  gtk_main();
  return 0;
}

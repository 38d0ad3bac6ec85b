// The GTK back end's windows, on an X server of the test's own.

#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/platform/platform.h"
#include "support/private_x_server.h"

namespace {

struct Mapped {
  std::vector<std::string> addresses;  // what each web view held as its window mapped
  WebKitWebView* view = nullptr;
};

gboolean record_address_at_map(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
  GtkWidget* widget = GTK_WIDGET(g_value_get_object(&values[0]));
  if (!GTK_IS_WINDOW(widget)) return TRUE;
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  if (!WEBKIT_IS_WEB_VIEW(child)) return TRUE;
  const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(child));
  auto* mapped = static_cast<Mapped*>(data);
  mapped->addresses.push_back(uri ? uri : "");
  mapped->view = WEBKIT_WEB_VIEW(child);
  return TRUE;
}

TEST(GtkWindow, AsksForItsPageBeforeItMaps) {
  // Mapping a window is a string of round trips to the X server; the page asked for first lets
  // the web process start meanwhile.
  test_support::PrivateXServer x_server;
  ASSERT_TRUE(x_server.running()) << "Xvfb did not start";
  gchar* home = g_dir_make_tmp("tavro-window-XXXXXX", nullptr);
  ASSERT_NE(home, nullptr);
  const std::string root = home;
  g_free(home);

  auto platform = shell::platform::make_platform();
  ASSERT_TRUE(platform->init({root + "/data", root + "/cache", {}}));
  Mapped mapped;
  const guint map = g_signal_lookup("map", GTK_TYPE_WIDGET);
  const gulong hook = g_signal_add_emission_hook(map, 0, record_address_at_map, &mapped, nullptr);

  shell::WindowConfig config;
  config.visible = true;
  auto window = platform->create_window(config, "about:blank", {}, {}, {});
  g_signal_remove_emission_hook(map, hook);
  ASSERT_TRUE(window);
  EXPECT_EQ(mapped.addresses, std::vector<std::string>{"about:blank"});

  // The page's load ends before the X server goes, so the web process is not left without one.
  bool finished = false;
  if (mapped.view) {
    g_signal_connect(mapped.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                       if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                     }),
                     &finished);
    bool timed_out = false;
    const guint timeout = g_timeout_add_seconds(
        20,
        +[](gpointer data) -> gboolean {
          *static_cast<bool*>(data) = true;
          return G_SOURCE_REMOVE;
        },
        &timed_out);
    while (!finished && !timed_out) g_main_context_iteration(nullptr, TRUE);
    if (!timed_out) g_source_remove(timeout);
  }
  EXPECT_TRUE(finished);
  window.value().reset();
  platform.reset();
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

}  // namespace

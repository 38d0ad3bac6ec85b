// The web processes' bus, joined by real GDBus clients the way WebKit's media session joins
// its session bus: connect (Hello), then own an MPRIS name.

#include "shell/platform/gtk/web_process_bus.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <string>

namespace {

using shell::platform::gtk::WebProcessBus;

GDBusConnection* join(const std::string& address) {
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  EXPECT_NE(connection, nullptr) << (error ? error->message : "");
  if (error) g_error_free(error);
  return connection;
}

// The bus's socket, from its unix:path= address.
std::string socket_of(const std::string& address) {
  const std::string prefix = "unix:path=";
  if (address.rfind(prefix, 0) != 0) return "";
  gchar* path = g_uri_unescape_string(address.c_str() + prefix.size(), nullptr);
  std::string result = path ? path : "";
  g_free(path);
  return result;
}

TEST(WebProcessBus, PeersJoinAndOwnTheirMediaPlayerNames) {
  auto bus = WebProcessBus::start();
  ASSERT_TRUE(bus.ok()) << bus.error().message;
  GDBusConnection* first = join(bus.value()->address());
  GDBusConnection* second = join(bus.value()->address());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(g_dbus_connection_get_unique_name(first), nullptr);
  ASSERT_NE(g_dbus_connection_get_unique_name(second), nullptr);
  EXPECT_STRNE(g_dbus_connection_get_unique_name(first), g_dbus_connection_get_unique_name(second));

  // As WebKit owns its player's name: the name is the peer's at once.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  int acquired = 0;
  guint owner = g_bus_own_name_on_connection(
      first, "org.mpris.MediaPlayer2.org.webkit.app-test.Sandboxed.instance-1", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer n) { *static_cast<int*>(n) = 1; },
      [](GDBusConnection*, const gchar*, gpointer n) { *static_cast<int*>(n) = -1; }, &acquired, nullptr);
  gint64 deadline = g_get_monotonic_time() + 20 * G_TIME_SPAN_SECOND;
  while (acquired == 0 && g_get_monotonic_time() < deadline) g_main_context_iteration(context, FALSE);
  g_bus_unown_name(owner);
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  EXPECT_EQ(acquired, 1);

  g_object_unref(first);
  g_object_unref(second);
}

// Nothing is delivered: every call a peer makes to anyone but the bus itself is refused at
// once, so a web process never waits for a service, and no peer reaches another.
// Each media element of WebKit's joins on a connection of its own; the owner hears of every one.
TEST(WebProcessBus, TellsItsOwnerOfEveryConnection) {
  std::atomic<int> joined{0};
  auto bus = WebProcessBus::start([&joined] { joined.fetch_add(1); });
  ASSERT_TRUE(bus.ok()) << bus.error().message;
  GDBusConnection* first = join(bus.value()->address());
  GDBusConnection* second = join(bus.value()->address());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Told on the bus's thread, which may answer the client's Hello first.
  gint64 deadline = g_get_monotonic_time() + 10 * G_TIME_SPAN_SECOND;
  while (joined.load() < 2 && g_get_monotonic_time() < deadline) g_usleep(1000);
  EXPECT_EQ(joined.load(), 2);
  g_object_unref(first);
  g_object_unref(second);
}

TEST(WebProcessBus, RefusesEveryCallButJoiningAndOwning) {
  auto bus = WebProcessBus::start();
  ASSERT_TRUE(bus.ok()) << bus.error().message;
  GDBusConnection* peer = join(bus.value()->address());
  GDBusConnection* other = join(bus.value()->address());
  ASSERT_NE(peer, nullptr);
  ASSERT_NE(other, nullptr);

  struct Call {
    std::string destination, path, interface, method;
    GQuark domain;
    int code;
  };
  const Call calls[] = {
      {"org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN},
      {"org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.DBus.Peer", "Ping",
       G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN},
      {g_dbus_connection_get_unique_name(other), "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player",
       "PlayPause", G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN},
      {"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", G_DBUS_ERROR,
       G_DBUS_ERROR_UNKNOWN_METHOD},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(call.destination + " " + call.method);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(peer, call.destination.c_str(), call.path.c_str(),
                                                  call.interface.c_str(), call.method.c_str(), nullptr, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 20000, nullptr, &error);
    EXPECT_EQ(reply, nullptr);
    if (reply) g_variant_unref(reply);
    EXPECT_TRUE(g_error_matches(error, call.domain, call.code)) << (error ? error->message : "no error");
    if (error) g_error_free(error);
  }
  g_object_unref(peer);
  g_object_unref(other);
}

TEST(WebProcessBus, ListensInAPrivateDirectoryThatGoesWithIt) {
  std::string socket;
  {
    auto bus = WebProcessBus::start();
    ASSERT_TRUE(bus.ok()) << bus.error().message;
    socket = socket_of(bus.value()->address());
    ASSERT_FALSE(socket.empty()) << bus.value()->address();
    gchar* directory = g_path_get_dirname(socket.c_str());
    struct stat info = {};
    ASSERT_EQ(stat(directory, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    g_free(directory);
    EXPECT_TRUE(g_file_test(socket.c_str(), G_FILE_TEST_EXISTS));
  }
  gchar* directory = g_path_get_dirname(socket.c_str());
  EXPECT_FALSE(g_file_test(directory, G_FILE_TEST_EXISTS));
  g_free(directory);
}

}  // namespace

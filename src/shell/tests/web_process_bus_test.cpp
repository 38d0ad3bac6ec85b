// The web processes' bus, joined by real GDBus clients the way WebKit's media session joins
// its session bus: connect (Hello), then own an MPRIS name.

#include "shell/platform/gtk/web_process_bus.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

// A peer of our own, speaking the socket's bytes itself.
int connect_raw(const std::string& socket_path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  const timeval minute{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &minute, sizeof minute);
  return fd;
}

// Whether the bus has closed `fd`'s connection, waiting up to `ms` for it.
bool closed_by_bus(int fd, int ms = 0) {
  pollfd p{fd, POLLIN, 0};
  const gint64 deadline = g_get_monotonic_time() + gint64{ms} * 1000;
  for (;;) {
    const int left = static_cast<int>(std::max<gint64>(0, (deadline - g_get_monotonic_time()) / 1000));
    if (::poll(&p, 1, left) > 0) {
      char buffer[4096];
      ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
      continue;  // a reply; the end may still come
    }
    if (g_get_monotonic_time() >= deadline) return false;
  }
}

// Sends all of `bytes`; false once the bus has closed the connection, or has read nothing for
// a minute (the socket's send timeout, see connect_raw).
bool send_all(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (::recv(fd, &c, 1, 0) == 1) {
    line += c;
    if (c == '\n') break;
  }
  return line;
}

// The exchange a client needs before its first message: the user from the kernel where the
// bus takes it, else none.
void authenticate_raw(int fd) {
  std::string uid;
  for (char c : std::to_string(::getuid())) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
    uid += hex;
  }
  ASSERT_TRUE(send_all(fd, std::string("\0AUTH EXTERNAL ", 15) + uid + "\r\n"));
  std::string answer = read_line(fd);
  if (answer.rfind("REJECTED", 0) == 0) {
    ASSERT_TRUE(send_all(fd, "AUTH ANONYMOUS\r\n"));
    answer = read_line(fd);
  }
  ASSERT_EQ(answer.rfind("OK ", 0), 0u) << answer;
  ASSERT_TRUE(send_all(fd, "BEGIN\r\n"));
}

// A method call's fixed header (little-endian, serial 1, no fields) declaring a body of `body_size`.
std::string method_call_head(guint32 body_size) {
  std::string head("l\1\0\1", 4);
  const guint32 body = GUINT32_TO_LE(body_size), serial = GUINT32_TO_LE(1), fields = 0;
  head.append(reinterpret_cast<const char*>(&body), 4);
  head.append(reinterpret_cast<const char*>(&serial), 4);
  head.append(reinterpret_cast<const char*>(&fields), 4);
  return head;
}

// A joined peer that still gets its answers.
void expect_answered(GDBusConnection* peer) {
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(peer, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "RequestName", g_variant_new("(su)", "org.mpris.MediaPlayer2.test", 0u), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 60000, nullptr, &error);
  EXPECT_NE(reply, nullptr) << (error ? error->message : "");
  if (reply) g_variant_unref(reply);
  if (error) g_error_free(error);
  EXPECT_FALSE(g_dbus_connection_is_closed(peer));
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

// Silent connections hold a thread each while they authenticate: only a few are let in at a
// time, each for seconds, and a peer that joined keeps its connection throughout (WebKit ends a
// web process whose bus connection closes).
TEST(WebProcessBus, SilentConnectionsAreCappedAndClosedWhileAJoinedPeerStays) {
  auto bus = WebProcessBus::start();
  ASSERT_TRUE(bus.ok()) << bus.error().message;
  GDBusConnection* peer = join(bus.value()->address());
  ASSERT_NE(peer, nullptr);
  const std::string socket = socket_of(bus.value()->address());
  std::vector<int> silent;
  for (int i = 0; i < 300; ++i) silent.push_back(connect_raw(socket));
  expect_answered(peer);
  // Most are refused at once; those let in to authenticate are closed when their time is up.
  const gint64 deadline = g_get_monotonic_time() + 60 * G_TIME_SPAN_SECOND;
  std::size_t closed = 0;
  for (int fd : silent) {
    const gint64 left_ms = std::max<gint64>(0, (deadline - g_get_monotonic_time()) / 1000);
    closed += closed_by_bus(fd, static_cast<int>(left_ms)) ? 1 : 0;
  }
  EXPECT_EQ(closed, silent.size());
  for (int fd : silent) ::close(fd);
  expect_answered(peer);
  GDBusConnection* later = join(bus.value()->address());
  ASSERT_NE(later, nullptr);
  expect_answered(later);
  g_object_unref(later);
  g_object_unref(peer);
}

// What a peer sends past a cap ends its connection before the bus buffers it.
TEST(WebProcessBus, APeerPastALimitIsClosed) {
  auto bus = WebProcessBus::start();
  ASSERT_TRUE(bus.ok()) << bus.error().message;
  GDBusConnection* peer = join(bus.value()->address());
  ASSERT_NE(peer, nullptr);
  const std::string socket = socket_of(bus.value()->address());

  const std::string huge_header = method_call_head(127u * 1024 * 1024);
  struct Case {
    const char* what;
    bool authenticated;
    std::string first;
    std::string then_repeated;
  };
  const Case cases[] = {
      {"an authentication line without end", false, std::string("\0AUTH ANONYMOUS ", 16), std::string(64 * 1024, '4')},
      {"a message declared at 127 MiB", true, huge_header, std::string(64 * 1024, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int fd = connect_raw(socket);
    if (c.authenticated) authenticate_raw(fd);
    bool open = send_all(fd, c.first);
    // 64 MiB, far more than either cap and less than the declared message: a bus that buffers
    // it would wait for more.
    for (int i = 0; open && i < 1024; ++i) open = send_all(fd, c.then_repeated);
    // A send that stalled is no proof: the end must come.
    EXPECT_TRUE(closed_by_bus(fd, 60000));
    ::close(fd);
    expect_answered(peer);
  }
  g_object_unref(peer);
}

// A message past the cap right behind the authentication reaches GDBus before the bus has taken
// the peer in: each such peer is closed all the same.
TEST(WebProcessBus, PeersPastALimitAtOnceAfterAuthenticatingAreClosed) {
  auto bus = WebProcessBus::start();
  ASSERT_TRUE(bus.ok()) << bus.error().message;
  GDBusConnection* peer = join(bus.value()->address());
  ASSERT_NE(peer, nullptr);
  const std::string socket = socket_of(bus.value()->address());
  const std::string huge_header = method_call_head(127u * 1024 * 1024);
  std::vector<int> past;
  for (int i = 0; i < 40; ++i) {
    int fd = connect_raw(socket);
    ASSERT_TRUE(send_all(fd, std::string("\0AUTH ANONYMOUS\r\n", 17)));
    ASSERT_EQ(read_line(fd).rfind("OK ", 0), 0u);
    ASSERT_TRUE(send_all(fd, "BEGIN\r\n" + huge_header));
    past.push_back(fd);
  }
  std::size_t closed = 0;
  for (int fd : past) {
    closed += closed_by_bus(fd, 10000) ? 1 : 0;
    ::close(fd);
  }
  EXPECT_EQ(closed, past.size());
  expect_answered(peer);
  g_object_unref(peer);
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

#include "shell/platform/gtk/web_process_bus.h"

#include <gio/gunixsocketaddress.h>

#include <glib/gstdio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "shell/platform/gtk/bus_stream_limits.h"

namespace shell::platform::gtk {
namespace {

constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kDirectoryPrefix = "tavro-web-bus-";
constexpr guint32 kPrimaryOwner = 1;  // RequestName's reply
constexpr guint32 kReleased = 1;      // ReleaseName's reply

// What one joined peer needs in the filter, which runs on GDBus's own thread and may still run
// once the filter is removed: owned by the filter and freed by GDBus when no call can come.
struct Peer {
  std::string unique_name;
};

Error take_gerror(const std::string& what, GError* error) {
  std::string message = what;
  if (error) {
    message += ": ";
    message += error->message;
    g_error_free(error);
  }
  return make_error(ErrorKind::io, std::move(message));
}

// The replies a GLib client waits for to join a bus and own a name; every other call is
// refused at once, so no caller waits for a service that is not here.
GDBusMessage* reply_to(const Peer& peer, GDBusMessage* call) {
  const char* destination = g_dbus_message_get_destination(call);
  if (g_strcmp0(destination, kBusName) != 0) {
    return g_dbus_message_new_method_error(call, "org.freedesktop.DBus.Error.ServiceUnknown",
                                           "The name %s is not on this bus", destination ? destination : "(none)");
  }
  const char* member = g_dbus_message_get_member(call);
  GDBusMessage* reply = nullptr;
  if (g_strcmp0(member, "Hello") == 0) {
    reply = g_dbus_message_new_method_reply(call);
    g_dbus_message_set_body(reply, g_variant_new("(s)", peer.unique_name.c_str()));
  } else if (g_strcmp0(member, "RequestName") == 0) {
    reply = g_dbus_message_new_method_reply(call);
    g_dbus_message_set_body(reply, g_variant_new("(u)", kPrimaryOwner));
  } else if (g_strcmp0(member, "ReleaseName") == 0) {
    reply = g_dbus_message_new_method_reply(call);
    g_dbus_message_set_body(reply, g_variant_new("(u)", kReleased));
  } else if (g_strcmp0(member, "AddMatch") == 0 || g_strcmp0(member, "RemoveMatch") == 0) {
    reply = g_dbus_message_new_method_reply(call);
  } else {
    reply = g_dbus_message_new_method_error(call, "org.freedesktop.DBus.Error.UnknownMethod",
                                            "%s is not offered on this bus", member ? member : "(none)");
  }
  return reply;
}

// Every incoming message ends here: calls are answered, signals and replies go nowhere.
GDBusMessage* on_message(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer data) {
  if (!incoming) return message;  // our own replies
  if (g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
      !(g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED)) {
    GDBusMessage* reply = reply_to(*static_cast<Peer*>(data), message);
    g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(reply);
  }
  g_object_unref(message);
  return nullptr;
}

// Authentication happens on a GIO pool thread per connection: few at a time, each briefly.
constexpr unsigned kMaxAuthenticating = 8;
// Each peer holds a socket; the UI process's open-file limit is shared with everything else.
constexpr unsigned kMaxPeers = 64;
constexpr guint kAuthenticationSeconds = 5;
// WebKit's media session sends a player's metadata, far below this.
constexpr BusStreamLimits kLimits{16 * 1024, 1024 * 1024};

// The peer's user was checked from the kernel when it connected; past the stream wrapper GDBus
// sees no credentials, so the mechanism that needs none is the one offered.
gboolean anonymous_only(GDBusAuthObserver*, const gchar* mechanism, gpointer) {
  return g_strcmp0(mechanism, "ANONYMOUS") == 0;
}

bool same_user(GSocketConnection* connection) {
  GCredentials* credentials = g_socket_get_credentials(g_socket_connection_get_socket(connection), nullptr);
  if (!credentials) return false;
  const bool same = g_credentials_get_unix_user(credentials, nullptr) == getuid();
  g_object_unref(credentials);
  return same;
}

// A socket nobody listens on: its bus ended without its teardown (a crash, a kill).
bool nobody_listens(const std::string& socket_path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof address.sun_path) return false;
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool refused =
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == ECONNREFUSED;
  ::close(fd);
  return refused;
}

// Removes the directories of earlier runs' buses that no longer run. One without its socket may
// be a run that is starting this moment, so it stays.
void sweep_dead_buses(const std::string& runtime_dir) {
  GDir* dir = g_dir_open(runtime_dir.c_str(), 0, nullptr);
  if (!dir) return;
  while (const char* name = g_dir_read_name(dir)) {
    if (!g_str_has_prefix(name, kDirectoryPrefix)) continue;
    const std::string directory = runtime_dir + "/" + name;
    const std::string socket_path = directory + "/bus";
    if (!nobody_listens(socket_path)) continue;
    g_unlink(socket_path.c_str());
    g_rmdir(directory.c_str());
  }
  g_dir_close(dir);
}

}  // namespace

Result<std::unique_ptr<WebProcessBus>> WebProcessBus::start() {
  std::unique_ptr<WebProcessBus> bus(new WebProcessBus());

  sweep_dead_buses(g_get_user_runtime_dir());
  const std::string pattern = std::string(kDirectoryPrefix) + "XXXXXX";
  gchar* directory = g_build_filename(g_get_user_runtime_dir(), pattern.c_str(), nullptr);
  if (!g_mkdtemp_full(directory, 0700)) {
    const int err = errno;
    std::string message = std::string("cannot make a directory for the web processes' bus: ") + g_strerror(err);
    g_free(directory);
    return make_error(errno_kind(err), std::move(message));
  }
  bus->directory_ = directory;
  g_free(directory);
  gchar* socket_path = g_build_filename(bus->directory_.c_str(), "bus", nullptr);
  gchar* escaped = g_dbus_address_escape_value(socket_path);
  bus->address_ = std::string("unix:path=") + escaped;
  g_free(escaped);
  g_free(socket_path);

  bus->observer_ = g_dbus_auth_observer_new();
  g_signal_connect(bus->observer_, "allow-mechanism", G_CALLBACK(anonymous_only), nullptr);
  gchar* guid = g_dbus_generate_guid();
  bus->guid_ = guid;
  g_free(guid);
  bus->socket_path_ = bus->directory_ + "/bus";
  bus->context_ = g_main_context_new();
  bus->stop_ = g_cancellable_new();
  bus->listener_ = g_socket_listener_new();
  GSocketAddress* address = g_unix_socket_address_new(bus->socket_path_.c_str());
  GError* error = nullptr;
  const bool listening = g_socket_listener_add_address(bus->listener_, address, G_SOCKET_TYPE_STREAM,
                                                       G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
  g_object_unref(address);
  if (!listening) return take_gerror("cannot listen for the web processes' bus", error);
  // Accepts and authentications complete in the thread-default context they start in: ours,
  // served by our thread, so a web process joining never waits for the UI's main loop.
  g_main_context_push_thread_default(bus->context_);
  bus->accept_next();
  g_main_context_pop_thread_default(bus->context_);

  try {
    WebProcessBus* self = bus.get();
    bus->thread_ = std::thread([self] {
      g_main_context_push_thread_default(self->context_);
      while (!self->stopping_.load()) g_main_context_iteration(self->context_, TRUE);
      g_main_context_pop_thread_default(self->context_);
    });
  } catch (const std::system_error& e) {
    return make_error(ErrorKind::internal, std::string("cannot start the web processes' bus thread: ") + e.what());
  }
  return bus;
}

void WebProcessBus::accept_next() {
  g_socket_listener_accept_async(
      listener_, stop_,
      [](GObject* listener, GAsyncResult* result, gpointer data) {
        GSocketConnection* connection =
            g_socket_listener_accept_finish(G_SOCKET_LISTENER(listener), result, nullptr, nullptr);
        if (!connection) return;  // stopped
        auto* self = static_cast<WebProcessBus*>(data);
        self->accept_next();
        self->authenticate(connection);
        g_object_unref(connection);
      },
      this);
}

// A peer of another user, or one past the caps, is closed at once; the rest get a few seconds
// to authenticate.
void WebProcessBus::authenticate(GSocketConnection* connection) {
  std::size_t joined = 0;
  {
    std::lock_guard lock(mutex_);
    joined = connections_.size();
  }
  if (!same_user(connection) || authenticating_.size() >= kMaxAuthenticating ||
      joined + authenticating_.size() >= kMaxPeers) {
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    return;
  }
  struct Pending {
    WebProcessBus* bus;
    GCancellable* deadline;
    GSource* timer;
  };
  auto* pending = new Pending{this, g_cancellable_new(), g_timeout_source_new_seconds(kAuthenticationSeconds)};
  g_source_set_callback(
      pending->timer,
      [](gpointer deadline) -> gboolean {
        g_cancellable_cancel(G_CANCELLABLE(deadline));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(pending->deadline), g_object_unref);
  g_source_attach(pending->timer, context_);
  authenticating_.push_back(pending->deadline);

  GIOStream* stream = limited_bus_stream_new(connection, kLimits);
  g_dbus_connection_new(
      stream, guid_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_SERVER |
                                        G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_ALLOW_ANONYMOUS |
                                        G_DBUS_CONNECTION_FLAGS_DELAY_MESSAGE_PROCESSING),
      observer_, pending->deadline,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* pending = static_cast<Pending*>(data);
        WebProcessBus* self = pending->bus;
        std::erase(self->authenticating_, pending->deadline);
        g_source_destroy(pending->timer);
        g_source_unref(pending->timer);
        g_object_unref(pending->deadline);
        delete pending;
        GDBusConnection* joined = g_dbus_connection_new_finish(result, nullptr);
        if (joined) self->joined(joined);
      },
      pending);
  g_object_unref(stream);
}

void WebProcessBus::joined(GDBusConnection* connection) {
  auto* peer = new Peer{":1." + std::to_string(next_peer_.fetch_add(1))};
  g_dbus_connection_add_filter(connection, on_message, peer, [](gpointer p) { delete static_cast<Peer*>(p); });
  g_signal_connect(connection, "closed", G_CALLBACK(+[](GDBusConnection* closed, gboolean, GError*, gpointer owner) {
                     static_cast<WebProcessBus*>(owner)->forget(closed);
                   }),
                   this);
  {
    std::lock_guard lock(mutex_);
    connections_.push_back(connection);  // takes the reference
  }
  g_dbus_connection_start_message_processing(connection);
  // GDBus reads from the moment the peer has authenticated and holds back only the delivery:
  // one past a limit may have been closed, and told so, before the handler above was there.
  if (g_dbus_connection_is_closed(connection)) forget(connection);
}

void WebProcessBus::forget(GDBusConnection* closed) {
  std::lock_guard lock(mutex_);
  auto it = std::find(connections_.begin(), connections_.end(), closed);
  if (it == connections_.end()) return;
  connections_.erase(it);
  g_signal_handlers_disconnect_by_data(closed, this);
  g_object_unref(closed);
}

WebProcessBus::~WebProcessBus() {
  if (stop_) g_cancellable_cancel(stop_);
  if (thread_.joinable()) {
    stopping_.store(true);
    g_main_context_wakeup(context_);
    thread_.join();
  }
  // Authentications still under way end now; their answers never come, as nothing serves the
  // context any more.
  for (GCancellable* deadline : authenticating_) g_cancellable_cancel(deadline);
  if (listener_) {
    g_socket_listener_close(listener_);
    g_object_unref(listener_);
    g_unlink(socket_path_.c_str());
  }
  {
    std::lock_guard lock(mutex_);
    for (GDBusConnection* connection : connections_) {
      g_signal_handlers_disconnect_by_data(connection, this);
      g_object_unref(connection);
    }
    connections_.clear();
  }
  if (observer_) g_object_unref(observer_);
  if (stop_) g_object_unref(stop_);
  if (context_) g_main_context_unref(context_);
  if (!directory_.empty()) g_rmdir(directory_.c_str());
}

}  // namespace shell::platform::gtk

#include "shell/platform/gtk/web_process_bus.h"

#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <system_error>

namespace shell::platform::gtk {
namespace {

constexpr const char* kBusName = "org.freedesktop.DBus";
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

gboolean same_user_only(GDBusAuthObserver*, GIOStream*, GCredentials* credentials, gpointer) {
  if (!credentials) return FALSE;
  GError* error = nullptr;
  uid_t uid = g_credentials_get_unix_user(credentials, &error);
  if (error) {
    g_error_free(error);
    return FALSE;
  }
  return uid == getuid();
}

// The one mechanism that carries the peer's user id from the kernel.
gboolean external_only(GDBusAuthObserver*, const gchar* mechanism, gpointer) {
  return g_strcmp0(mechanism, "EXTERNAL") == 0;
}

}  // namespace

Result<std::unique_ptr<WebProcessBus>> WebProcessBus::start(std::function<void()> joined) {
  std::unique_ptr<WebProcessBus> bus(new WebProcessBus());
  bus->joined_ = std::move(joined);

  gchar* directory = g_build_filename(g_get_user_runtime_dir(), "tavro-web-bus-XXXXXX", nullptr);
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

  GDBusAuthObserver* observer = g_dbus_auth_observer_new();
  g_signal_connect(observer, "authorize-authenticated-peer", G_CALLBACK(same_user_only), nullptr);
  g_signal_connect(observer, "allow-mechanism", G_CALLBACK(external_only), nullptr);
  gchar* guid = g_dbus_generate_guid();
  bus->context_ = g_main_context_new();
  // The server accepts in the thread-default context it is made in: ours, served by our thread,
  // so a web process joining never waits for the UI's main loop.
  g_main_context_push_thread_default(bus->context_);
  GError* error = nullptr;
  bus->server_ =
      g_dbus_server_new_sync(bus->address_.c_str(), G_DBUS_SERVER_FLAGS_NONE, guid, observer, nullptr, &error);
  if (bus->server_) {
    g_signal_connect(bus->server_, "new-connection", G_CALLBACK(on_new_connection), bus.get());
    g_dbus_server_start(bus->server_);
  }
  g_main_context_pop_thread_default(bus->context_);
  g_free(guid);
  g_object_unref(observer);
  if (!bus->server_) return take_gerror("cannot listen for the web processes' bus", error);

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

gboolean WebProcessBus::on_new_connection(GDBusServer*, GDBusConnection* connection, gpointer data) {
  auto* self = static_cast<WebProcessBus*>(data);
  auto* peer = new Peer{":1." + std::to_string(self->next_peer_.fetch_add(1))};
  g_dbus_connection_add_filter(connection, on_message, peer, [](gpointer p) { delete static_cast<Peer*>(p); });
  g_signal_connect(connection, "closed", G_CALLBACK(+[](GDBusConnection* closed, gboolean, GError*, gpointer owner) {
                     auto* bus = static_cast<WebProcessBus*>(owner);
                     std::lock_guard lock(bus->mutex_);
                     auto it = std::find(bus->connections_.begin(), bus->connections_.end(), closed);
                     if (it == bus->connections_.end()) return;
                     bus->connections_.erase(it);
                     g_signal_handlers_disconnect_by_data(closed, owner);
                     g_object_unref(closed);
                   }),
                   self);
  {
    std::lock_guard lock(self->mutex_);
    self->connections_.push_back(G_DBUS_CONNECTION(g_object_ref(connection)));
  }
  if (self->joined_) self->joined_();
  return TRUE;
}

WebProcessBus::~WebProcessBus() {
  if (thread_.joinable()) {
    stopping_.store(true);
    g_main_context_wakeup(context_);
    thread_.join();
  }
  if (server_) {
    g_signal_handlers_disconnect_by_data(server_, this);
    g_dbus_server_stop(server_);  // removes the socket
    g_object_unref(server_);
  }
  {
    std::lock_guard lock(mutex_);
    for (GDBusConnection* connection : connections_) {
      g_signal_handlers_disconnect_by_data(connection, this);
      g_object_unref(connection);
    }
    connections_.clear();
  }
  if (context_) g_main_context_unref(context_);
  if (!directory_.empty()) g_rmdir(directory_.c_str());
}

}  // namespace shell::platform::gtk

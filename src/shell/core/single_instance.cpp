/*
 * Keeps one running copy per directory. claim_single_instance opens instance.lock and tries a
 * non-blocking exclusive flock. The holder removes any leftover socket, listens on instance.sock
 * and hands the lock descriptor and the service to a SocketListener, which keeps both until it is
 * destroyed. A copy that cannot lock writes "raise\n" to the socket and reports other_running.
 * While nobody answers, it retries up to 100 times, 100 ms apart, and then fails.
 */
#include "shell/core/single_instance.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <glib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace shell {

namespace {

constexpr const char* kRaise = "raise\n";

class SocketListener final : public InstanceListener {
 public:
  SocketListener(int lock_fd, GSocketService* service, std::string socket_path, std::function<void()> on_raise)
      : lock_fd_(lock_fd), service_(service), socket_path_(std::move(socket_path)), on_raise_(std::move(on_raise)) {
    // The handler is connected before the service starts, so no early connection goes unhandled.
    g_signal_connect(service_, "incoming", G_CALLBACK(on_incoming), this);
    g_socket_service_start(service_);
  }

  // The handler is disconnected before the service is released so on_incoming can never run with a
  // freed this. The socket file is unlinked, and only then is the lock descriptor closed.
  ~SocketListener() override {
    g_socket_service_stop(service_);
    g_signal_handlers_disconnect_by_data(service_, this);
    g_socket_listener_close(G_SOCKET_LISTENER(service_));
    g_object_unref(service_);
    ::unlink(socket_path_.c_str());
    ::close(lock_fd_);
  }

 private:
  static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
    auto* self = static_cast<SocketListener*>(data);
    // One short line from a copy of our own; anything else is ignored.
    char buffer[16] = {};
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
    GSocket* socket = g_socket_connection_get_socket(connection);
    // The read below blocks the main loop; the 2-second timeout bounds how long a peer that sends
    // nothing can hold it.
    g_socket_set_timeout(socket, 2);
    gsize read = 0;
    // Returns on a full buffer, end of stream or error; the asking copy closes right after
    // writing, which ends the stream.
    g_input_stream_read_all(in, buffer, sizeof buffer - 1, &read, nullptr, nullptr);
    if (std::string(buffer, read) == kRaise && self->on_raise_) self->on_raise_();
    // TRUE marks the connection as handled so no other handler gets it; no reference to it is
    // kept.
    return TRUE;
  }

  int lock_fd_;
  GSocketService* service_;
  std::string socket_path_;
  std::function<void()> on_raise_;
};

// True when a running copy took the request.
bool ask_running_copy(const std::string& socket_path) {
  GSocketClient* client = g_socket_client_new();
  g_socket_client_set_timeout(client, 5);
  GSocketAddress* address = g_unix_socket_address_new(socket_path.c_str());
  GSocketConnection* connection = g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
  g_object_unref(address);
  g_object_unref(client);
  // No connection means nobody listens yet (a first copy still starting) or the holder is gone;
  // the caller sleeps and retries.
  if (!connection) return false;
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
  // True only means the whole line was written; whether the window was raised is not reported
  // back.
  bool sent = g_output_stream_write_all(out, kRaise, std::strlen(kRaise), nullptr, nullptr, nullptr);
  g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
  g_object_unref(connection);
  return sent;
}

// On failure the service is released here, so the caller only closes the lock descriptor.
Result<GSocketService*> listen_on(const std::string& socket_path) {
  // Only the lock holder gets here, so a file left at the path is a dead copy's.
  ::unlink(socket_path.c_str());
  GSocketService* service = g_socket_service_new();
  GSocketAddress* address = g_unix_socket_address_new(socket_path.c_str());
  GError* error = nullptr;
  bool ok = g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                          G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
  g_object_unref(address);
  if (!ok) {
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    g_object_unref(service);
    return make_error(ErrorKind::io, "cannot listen on " + socket_path + ": " + message);
  }
  return service;
}

}  // namespace

Result<InstanceClaim> claim_single_instance(const std::string& dir, std::function<void()> on_raise) {
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return make_error(ErrorKind::io, "cannot create " + dir);
  const std::string lock_path = dir + "/instance.lock";
  const std::string socket_path = dir + "/instance.sock";
  // Close-on-exec: a restart execs this process anew, and the new image must find no holder.
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return make_error(errno_kind(errno), "cannot open " + lock_path + ": " + std::strerror(errno));

  // A first copy that is still starting holds the lock before it listens; wait for it a while.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // LOCK_NB makes a held lock fail with EWOULDBLOCK at once instead of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      auto service = listen_on(socket_path);
      if (!service) {
        ::close(fd);
        return service.error();
      }
      InstanceClaim claim;
      claim.listener = std::make_unique<SocketListener>(fd, service.value(), socket_path, std::move(on_raise));
      return claim;
    }
    // EINTR counts as a busy lock and is retried; any other error ends the claim.
    if (errno != EWOULDBLOCK && errno != EINTR) {
      std::string message = std::strerror(errno);
      ::close(fd);
      return make_error(ErrorKind::io, "cannot lock " + lock_path + ": " + message);
    }
    if (ask_running_copy(socket_path)) {
      ::close(fd);
      InstanceClaim claim;
      claim.other_running = true;
      return claim;
    }
    // 100 attempts at 100 ms give a starting first copy about ten seconds, plus connect time, to
    // begin listening.
    g_usleep(100 * 1000);
  }
  ::close(fd);
  return make_error(ErrorKind::invalid_state, "another copy holds " + lock_path + " but does not answer");
}

}  // namespace shell

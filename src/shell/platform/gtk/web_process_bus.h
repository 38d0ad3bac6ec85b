#pragma once
// The session bus the web view's web processes see: a private one of ours that answers what a
// client needs to join a bus and delivers nothing. WebKitGTK puts every playing media element on
// the session bus as an MPRIS player of its own; the program's player is the one media keys and
// desktop widgets must find, so WebKit's stays here, where nobody looks. The accessibility bus,
// which the web processes do need, they are given by the UI process, not found on this one.

#include <gio/gio.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/core/result.h"

namespace shell::platform::gtk {

class WebProcessBus {
 public:
  // Listens on a socket in a directory of its own under the user's runtime directory; only
  // processes of this user may join. `joined` runs on the bus's own thread for every connection
  // made: WebKit makes one for each media element.
  static Result<std::unique_ptr<WebProcessBus>> start(std::function<void()> joined = {});
  ~WebProcessBus();

  WebProcessBus(const WebProcessBus&) = delete;
  WebProcessBus& operator=(const WebProcessBus&) = delete;

  // A D-Bus address, for DBUS_SESSION_BUS_ADDRESS.
  const std::string& address() const { return address_; }

 private:
  WebProcessBus() = default;

  static gboolean on_new_connection(GDBusServer*, GDBusConnection* connection, gpointer self);

  std::string directory_;
  std::string address_;
  GMainContext* context_ = nullptr;
  GDBusServer* server_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<unsigned> next_peer_{1};
  std::function<void()> joined_;

  std::mutex mutex_;  // guards connections_
  std::vector<GDBusConnection*> connections_;
};

}  // namespace shell::platform::gtk

#pragma once
// The session bus the web view's web processes see: a private one of ours that answers what a
// client needs to join a bus and delivers nothing. WebKitGTK puts every playing media element on
// the session bus as an MPRIS player of its own; the program's player is the one media keys and
// desktop widgets must find, so WebKit's stays here, where nobody looks. The accessibility bus,
// which the web processes do need, they are given by the UI process, not found on this one.
//
// WebKit ends a web process whose bus connection closes (2.50: the page's web process exited at
// once when the bus's side of a playing element's connection was shut), so the bus must never
// drop a peer that has joined. What holds: every close but one comes before the peer has joined (another user,
// past the caps on peers and on authentications under way, its seconds to authenticate gone, an
// authentication line past its cap), where the web process only sees its connection fail and
// its media element goes without a player; a joined peer is closed only for a message past the
// cap on a message's size, which WebKit's media session (a player's metadata) stays far below,
// and when the bus itself goes, after the web processes (webkit_compat.h).

#include <gio/gio.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/core/result.h"

namespace shell::platform::gtk {

class WebProcessBus {
 public:
  // Listens on a socket in a directory of its own under the user's runtime directory, first
  // removing those of earlier runs that ended without their teardown; only processes of this
  // user may join, a few at a time, each with seconds to authenticate and a cap on a message.
  // WebKit joins on a connection of its own for each media element.
  static Result<std::unique_ptr<WebProcessBus>> start();
  ~WebProcessBus();

  WebProcessBus(const WebProcessBus&) = delete;
  WebProcessBus& operator=(const WebProcessBus&) = delete;

  // A D-Bus address, for DBUS_SESSION_BUS_ADDRESS.
  const std::string& address() const { return address_; }

 private:
  WebProcessBus() = default;

  // On the bus's own thread.
  void accept_next();
  void authenticate(GSocketConnection* connection);
  void joined(GDBusConnection* connection);
  void forget(GDBusConnection* closed);

  std::string directory_;
  std::string socket_path_;
  std::string address_;
  std::string guid_;
  GMainContext* context_ = nullptr;
  GSocketListener* listener_ = nullptr;
  GDBusAuthObserver* observer_ = nullptr;
  GCancellable* stop_ = nullptr;
  std::vector<GCancellable*> authenticating_;  // their deadlines; the bus's thread's
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<unsigned> next_peer_{1};

  std::mutex mutex_;  // guards connections_
  std::vector<GDBusConnection*> connections_;
};

}  // namespace shell::platform::gtk

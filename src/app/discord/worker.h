#pragma once
// The Discord presence worker: the one thread that talks to the Discord client.

#include <optional>
#include <string>

#include "app/discord/ipc_connection.h"
#include "app/discord/presence.h"

namespace app {

// Shows one update after another; connects on demand and forgets a connection that fails.
class DiscordPresenceWorker {
 public:
  explicit DiscordPresenceWorker(std::string app_id);
  void handle(const PresenceUpdate& update);
  bool connected() const { return connection_.has_value(); }

 private:
  std::string app_id_;
  std::optional<discord::DiscordConnection> connection_;
};

// The worker thread's body; returns once every sending end is gone.
void run_discord_worker(PresenceReceiver receiver);

// Starts the worker on a detached thread and returns the sending end of its channel.
// A thread that cannot be started is fatal (status 101).
PresenceSender start_discord_worker();

}  // namespace app

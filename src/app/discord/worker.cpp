#include "app/discord/worker.h"

#include <unistd.h>

#include <system_error>
#include <thread>

#include "app/discord/activity.h"
#include "app/discord/uuid.h"
#include "build_settings.h"
#include "shell/core/fatal.h"

namespace app {

DiscordPresenceWorker::DiscordPresenceWorker(std::string app_id) : app_id_(std::move(app_id)) {}

void DiscordPresenceWorker::handle(const PresenceUpdate& update) {
  if (!connection_) {
    auto connected = discord::DiscordConnection::connect(app_id_);
    // Discord not running: this update is not shown; the next one tries again.
    if (!connected) return;
    connection_.emplace(std::move(connected).value());
  }
  auto nonce = discord::random_uuid_v4();
  if (!nonce) return;
  std::string payload = discord::set_activity_payload(discord::build_activity(update, discord::unix_seconds_now()),
                                                      static_cast<std::int64_t>(getpid()), *nonce);
  // No reply is read; a failed send loses this update and the next one reconnects.
  if (!connection_->send_frame(discord::Opcode::Frame, payload)) connection_.reset();
}

void run_discord_worker(PresenceReceiver receiver) {
  DiscordPresenceWorker worker(settings::kDiscordAppId);
  while (auto update = receiver.recv()) worker.handle(*update);
}

PresenceSender start_discord_worker() {
  auto channel = make_presence_channel();
  try {
    std::thread(run_discord_worker, std::move(channel.receiver)).detach();
  } catch (const std::system_error& e) {
    shell::fatal(std::string("failed to spawn thread: ") + e.code().message());
  }
  return std::move(channel.sender);
}

}  // namespace app

/*
 * Builds the JSON text the presence worker writes to the Discord client: the handshake, and a
 * SET_ACTIVITY command around an activity made from one PresenceUpdate. The result of
 * build_activity goes into set_activity_payload along with the process id and a nonce.
 * unix_seconds_now gives the start time.
 */
#include "app/discord/activity.h"

#include <chrono>

#include "build_settings.h"

namespace app::discord {

std::string handshake_payload(const std::string& app_id) { return OrderedJson{{"v", 1}, {"client_id", app_id}}.dump(); }

OrderedJson build_activity(const PresenceUpdate& update, std::int64_t now_seconds) {
  const std::string status = update.is_playing ? kStatusPlaying : kStatusPaused;
  OrderedJson activity;
  activity["details"] = update.title;
  // With an artist, the state is the artist, then the separator, then the status. With no artist
  // it is the status alone.
  activity["state"] = update.artist.empty() ? status : update.artist + kArtistSeparator + status;
  activity["assets"] = {{"large_image", update.cover.empty() ? std::string(settings::kDiscordImageKey) : update.cover},
                        {"large_text", update.title}};
  activity["buttons"] = OrderedJson::array({{{"label", kButtonLabel}, {"url", settings::kDiscordButtonUrl}}});
  // Only a playing update gets a start timestamp; a paused one carries none.
  if (update.is_playing) activity["timestamps"] = {{"start", now_seconds}};
  return activity;
}

std::string set_activity_payload(OrderedJson activity, std::int64_t pid, const std::string& nonce) {
  OrderedJson payload;
  payload["cmd"] = "SET_ACTIVITY";
  payload["args"] = {{"pid", pid}, {"activity", std::move(activity)}};
  payload["nonce"] = nonce;
  // Titles come from files' tags: replace broken UTF-8 rather than fail the dump.
  return payload.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::int64_t unix_seconds_now() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds < 0 ? 0 : seconds;
}

}  // namespace app::discord

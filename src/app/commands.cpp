// The bodies of the program's commands. Neither ever fails towards the page: a broken
// lock or an empty slot skips the work, and errors of the controls or the channel are dropped.

#include "app/commands.h"

#include <chrono>

namespace app {

void update_now_playing(MediaControlsState& state, std::string title, std::string artist, bool is_playing) {
  auto [controls, broken] = state.slot.lock();
  if (broken || !*controls) return;

  MediaMetadata metadata;
  metadata.title = std::move(title);
  metadata.artist = std::move(artist);
  (void)(*controls)->set_metadata(metadata);
  (void)(*controls)->set_playback(MediaPlayback{is_playing ? PlaybackStatus::Playing : PlaybackStatus::Paused, {}});
}

void update_playback_state(MediaControlsState& state, bool has_track, double position, double volume) {
  auto [controls, broken] = state.slot.lock();
  if (broken || !*controls) return;
  if (!has_track) {
    (void)(*controls)->clear_track();
    return;
  }
  (void)(*controls)->set_volume(volume);
  (void)(*controls)->set_position(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::duration<double>(position)));
}

void update_discord_presence(DiscordState& state, std::string title, std::string artist, std::string cover,
                             bool is_playing) {
  auto [sender, broken] = state.slot.lock();
  if (broken || !*sender) return;
  // Only enqueues: the worker does the talking, so the page never waits on Discord.
  (void)(*sender)->send(PresenceUpdate{std::move(title), std::move(artist), std::move(cover), is_playing});
}

}  // namespace app

#pragma once
// The program's own commands, reached from the page without a plugin prefix.

#include <string>

#include "app/states.h"
#include "shell/ipc/invoke.h"

namespace app {

void update_now_playing(MediaControlsState& state, std::string title, std::string artist, bool is_playing);
// What the page's player shows beside the track: whether there is one, where it is (seconds)
// and its volume (0 to 1).
void update_playback_state(MediaControlsState& state, bool has_track, double position, double volume);
void update_discord_presence(DiscordState& state, std::string title, std::string artist, std::string cover,
                             bool is_playing);

}  // namespace app

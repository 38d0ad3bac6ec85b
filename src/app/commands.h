#pragma once
// The program's own commands, reached from the page without a plugin prefix.

#include <string>

#include "app/states.h"
#include "shell/ipc/invoke.h"

namespace app {

void update_now_playing(MediaControlsState& state, std::string title, std::string artist, bool is_playing);
void update_discord_presence(DiscordState& state, std::string title, std::string artist, std::string cover,
                             bool is_playing);

}  // namespace app

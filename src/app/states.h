/*
 * Each slot is a BreakableMutex holding an object that may be empty: the media controls or the
 * presence sender.
 */
#pragma once
// The program's two managed states.

#include <memory>
#include <optional>

#include "app/discord/presence.h"
#include "app/media_controls/media_controls.h"
#include "shell/core/managed_state.h"

namespace app {

struct MediaControlsState {
  shell::BreakableMutex<std::unique_ptr<MediaControls>> slot;
};

struct DiscordState {
  shell::BreakableMutex<std::optional<PresenceSender>> slot;
};

}  // namespace app

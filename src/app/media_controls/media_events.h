#pragma once
// Turns the OS media buttons into the page's three media events.

#include <optional>
#include <string_view>

#include "app/media_controls/media_controls.h"
#include "shell/core/app_handle.h"

namespace app {

inline constexpr std::string_view kMediaTogglePlayEvent = "media-toggle-play";
inline constexpr std::string_view kMediaNextEvent = "media-next";
inline constexpr std::string_view kMediaPreviousEvent = "media-previous";

// The page event for one kind of OS request; none for the kinds the page does not act on.
std::optional<std::string_view> media_event_name(MediaControlEventKind kind);

// Emits the event with a null payload to every listener; emission errors are dropped.
void on_media_control_event(shell::AppHandle& app, const MediaControlEvent& event);

}  // namespace app

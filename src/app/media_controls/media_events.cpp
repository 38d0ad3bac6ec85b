#include "app/media_controls/media_events.h"

namespace app {

std::optional<std::string_view> media_event_name(MediaControlEventKind kind) {
  switch (kind) {
    // Play and pause become one toggle: the page knows whether its audio is playing. Stop
    // reaches here only for a playing player, and pausing is what the page can do of it.
    case MediaControlEventKind::Play:
    case MediaControlEventKind::Pause:
    case MediaControlEventKind::Toggle:
    case MediaControlEventKind::Stop:
      return kMediaTogglePlayEvent;
    case MediaControlEventKind::Next:
      return kMediaNextEvent;
    case MediaControlEventKind::Previous:
      return kMediaPreviousEvent;
    case MediaControlEventKind::Seek:
    case MediaControlEventKind::SeekBy:
    case MediaControlEventKind::SetPosition:
    case MediaControlEventKind::SetVolume:
    case MediaControlEventKind::OpenUri:
    case MediaControlEventKind::Raise:
    case MediaControlEventKind::Quit:
      return std::nullopt;
  }
  return std::nullopt;
}

void on_media_control_event(shell::AppHandle& app, const MediaControlEvent& event) {
  auto name = media_event_name(event.kind);
  if (!name) return;
  (void)app.emit(*name, nullptr);
}

}  // namespace app

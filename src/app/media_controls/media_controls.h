#pragma once
// The OS media transport controls, as the program uses them. One backend per platform
// (MPRIS on the D-Bus session bus here).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/core/result.h"
#include "shell/core/window.h"

namespace app {

enum class MediaControlEventKind {
  Play,
  Pause,
  Toggle,
  Next,
  Previous,
  Stop,
  Seek,    // a direction
  SeekBy,  // an amount
  SetPosition,
  SetVolume,
  OpenUri,
  Raise,
  Quit,
};

struct MediaControlEvent {
  MediaControlEventKind kind;
  bool forward = true;                  // Seek
  std::chrono::microseconds amount{0};  // SeekBy (signed), SetPosition
  double volume = 0;                    // SetVolume
  std::string uri;                      // OpenUri
};

struct MediaMetadata {
  std::optional<std::string> title;
  std::optional<std::string> album;
  std::optional<std::string> artist;
  std::optional<std::string> cover_url;
  std::optional<std::chrono::microseconds> duration;
};

enum class PlaybackStatus { Stopped, Paused, Playing };

struct MediaPlayback {
  PlaybackStatus status = PlaybackStatus::Stopped;
  std::optional<std::chrono::microseconds> position;  // Paused and Playing only
};

struct MediaControlsConfig {
  std::string display_name;
  std::string identifier;
  std::optional<shell::NativeWindowHandle> window;
};

class MediaControls {
 public:
  using Handler = std::function<void(const MediaControlEvent&)>;
  virtual ~MediaControls() = default;
  virtual shell::Result<void> attach(Handler handler) = 0;
  virtual shell::Result<void> set_metadata(const MediaMetadata& metadata) = 0;
  virtual shell::Result<void> set_playback(const MediaPlayback& playback) = 0;
  // Where the track is now; while it plays, the position moves on with the clock from here.
  virtual shell::Result<void> set_position(std::chrono::microseconds position) = 0;
  virtual shell::Result<void> set_volume(double volume) = 0;  // 0 to 1
  // No current track: stopped, with no metadata, until the next set_metadata.
  virtual shell::Result<void> clear_track() = 0;
};

// Fails without a window handle or without a reachable session bus.
shell::Result<std::unique_ptr<MediaControls>> create_media_controls(const MediaControlsConfig& config);

}  // namespace app

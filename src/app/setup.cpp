/*
 * Runs the one-time setup: finds the main window, then starts the presence worker into its managed
 * slot. It then creates the media controls, wires their events to the page and stores them in
 * their own slot. A missing window or state, or a broken lock, ends the program, while failed
 * media controls only log a line.
 */
#include "app/setup.h"

#include <cstdio>
#include <string>

#include "app/discord/worker.h"
#include "app/media_controls/media_events.h"
#include "app/states.h"
#include "shell/core/fatal.h"

namespace app {
namespace {

constexpr const char* kMediaControlsDisplayName = "Tavro";
constexpr const char* kMediaControlsIdentifier = "zarvik_music";

}  // namespace

shell::Result<void> setup_app(shell::AppHandle& app) {
  shell::Window* main_window = app.window("main");
  if (!main_window) shell::fatal("setup failed: no window labelled \"main\"");

  std::optional<shell::NativeWindowHandle> handle;
  // Without a native handle, handle stays empty; create then refuses the config, and the refusal
  // is logged below.
  if (auto native = main_window->native_handle()) handle = native.value();

  auto* discord = app.state<DiscordState>();
  auto* media = app.state<MediaControlsState>();
  if (!discord || !media) shell::fatal("setup failed: the now-playing states are not managed");

  {
    auto [slot, broken] = discord->slot.lock();
    if (broken) shell::fatal("setup failed: the lock of zarvik_music::DiscordState is broken");
    *slot = start_discord_worker();
  }

  auto created =
      create_media_controls(MediaControlsConfig{kMediaControlsDisplayName, kMediaControlsIdentifier, handle});
  if (!created) {
    std::string line = "Failed to init media controls: " + created.error().message;
    for (char& c : line)
      if (c == '\n' || c == '\r') c = ' ';  // one diagnostic line, whatever the bus said
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    // Setup still succeeds, and the program runs without media controls.
    return {};
  }
  std::unique_ptr<MediaControls> controls = std::move(created).value();
  // The handle outlives the controls: the shell keeps it for the whole run.
  (void)controls->attach([&app](const MediaControlEvent& event) { on_media_control_event(app, event); });

  // The controls are stored only after attach, so the slot never holds an object without a
  // handler.
  auto [slot, broken] = media->slot.lock();
  if (broken) shell::fatal("setup failed: the lock of zarvik_music::MediaControlsState is broken");
  *slot = std::move(controls);
  return {};
}

}  // namespace app

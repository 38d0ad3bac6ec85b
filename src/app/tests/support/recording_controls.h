/*
 * Implements app::MediaControls by appending each request to a ControlsLog under its mutex, so a
 * test thread can read it while program threads write. The log is held by reference, not owned,
 * and must outlive the controls. When built with `fail`, every call still logs first and then
 * returns an io error. break_lock is a separate helper for putting a state's lock into its failed
 * condition.
 */
#pragma once
// Media controls that record what the program asked of them.

#include <mutex>
#include <vector>

#include "app/media_controls/media_controls.h"

namespace test_support {

// Each vector keeps calls in arrival order; `cleared` counts clear_track calls.
struct ControlsLog {
  std::mutex mutex;
  std::vector<app::MediaMetadata> metadata;
  std::vector<app::MediaPlayback> playback;
  std::vector<std::chrono::microseconds> positions;
  std::vector<double> volumes;
  int cleared = 0;
};

class RecordingControls : public app::MediaControls {
 public:
  explicit RecordingControls(ControlsLog& log, bool fail = false) : log_(log), fail_(fail) {}
  // Drops the handler, so these controls never send button events back.
  shell::Result<void> attach(Handler) override { return result(); }
  shell::Result<void> set_metadata(const app::MediaMetadata& metadata) override {
    std::lock_guard lock(log_.mutex);
    log_.metadata.push_back(metadata);
    // The request is logged before `result()` is consulted, so it appears in the log even when the
    // call fails.
    return result();
  }
  shell::Result<void> set_playback(const app::MediaPlayback& playback) override {
    std::lock_guard lock(log_.mutex);
    log_.playback.push_back(playback);
    return result();
  }
  shell::Result<void> set_position(std::chrono::microseconds position) override {
    std::lock_guard lock(log_.mutex);
    log_.positions.push_back(position);
    return result();
  }
  shell::Result<void> set_volume(double volume) override {
    std::lock_guard lock(log_.mutex);
    log_.volumes.push_back(volume);
    return result();
  }
  shell::Result<void> clear_track() override {
    std::lock_guard lock(log_.mutex);
    ++log_.cleared;
    return result();
  }

 private:
  // Every operation shares this outcome: an io error when `fail_` is set, otherwise success.
  shell::Result<void> result() const {
    if (fail_) return shell::make_error(shell::ErrorKind::io, "the media service went away");
    return {};
  }
  ControlsLog& log_;
  bool fail_;
};

// Marks a state's lock broken the way the shell does: a holder fails inside it.
template <class Mutex>
void break_lock(Mutex& mutex) {
  // The guard `locked` is still held when the int is thrown and is destroyed during unwinding; the
  // catch keeps the exception from leaving the helper.
  try {
    auto locked = mutex.lock();
    throw 1;
  } catch (int) {
  }
}

}  // namespace test_support

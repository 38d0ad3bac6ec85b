/*
 * Implements shell::AppHandle for tests with at most one window and a state table that already
 * holds the media controls and Discord states. emit stores each event in the public `emitted` log.
 * Every other hook either does nothing or succeeds at once: run_on_main runs its function on the
 * calling thread, and pick_files reports an empty selection right away. A window without a native
 * handle lets tests drive the path where asking for that handle fails.
 */
#pragma once
// A running shell as the setup step sees it: one window and the managed states, with the
// emitted events recorded.

#include <memory>
#include <optional>
#include <string>

#include "app/states.h"
#include "shell/core/app_handle.h"
#include "support/event_log.h"

namespace test_support {

struct EmittedEvent {
  std::string name;
  shell::Json payload;
};

class FakeWindow : public shell::Window {
 public:
  // A nullopt handle makes native_handle() return an error instead of a value.
  FakeWindow(std::string label, std::optional<shell::NativeWindowHandle> handle)
      : label_(std::move(label)), handle_(handle) {}
  const std::string& label() const override { return label_; }
  void minimize() override {}
  void toggle_maximize() override {}
  bool is_maximized() const override { return false; }
  void close() override {}
  shell::Result<void> start_dragging() override { return {}; }
  shell::Result<shell::NativeWindowHandle> native_handle() const override {
    if (!handle_) return shell::make_error("the window has no native handle");
    return *handle_;
  }
  void eval_script(const std::string&) override {}

 private:
  std::string label_;
  std::optional<shell::NativeWindowHandle> handle_;
};

class FakeAppHandle : public shell::AppHandle {
 public:
  explicit FakeAppHandle(std::optional<FakeWindow> window) : window_(std::move(window)) {
    (void)states_.manage(std::make_shared<app::MediaControlsState>());
    (void)states_.manage(std::make_shared<app::DiscordState>());
  }

  shell::Window* window(std::string_view label) override {
    // Returns null for any other label and also when the app was built without a window.
    return window_ && window_->label() == label ? &*window_ : nullptr;
  }
  const shell::StateTable& states() const override { return states_; }
  // Stores no listener and always hands back id 0.
  std::uint32_t listen(std::string, std::string, std::uint32_t) override { return 0; }
  void unlisten(std::string_view, std::uint32_t) override {}
  // Always succeeds; the event name is copied into an owned string next to the payload.
  shell::Result<void> emit(std::string_view event, const shell::Json& payload) override {
    emitted.add(EmittedEvent{std::string(event), payload});
    return {};
  }
  void call_page_callback(std::string_view, std::uint32_t, const shell::Json&) override {}
  // Runs synchronously, so work sent to the main thread finishes before this call returns.
  void run_on_main(std::function<void()> fn) override { fn(); }
  void pick_files(shell::Window&, const shell::FileDialogOptions&,
                  std::function<void(std::vector<std::string>)> done) override {
    done({});
  }
  shell::Result<void> open_with_default_handler(const std::string&) override { return {}; }
  // Both path scopes return the same object.
  shell::PathScope& fs_scope() override { return scope_; }
  shell::PathScope& local_file_scope() override { return scope_; }
  void exit(int) override {}
  void restart() override {}

  // Public so that tests can read what was emitted.
  EventLog<EmittedEvent> emitted;

 private:
  std::optional<FakeWindow> window_;
  shell::StateTable states_;
  shell::PathScope scope_;
};

}  // namespace test_support

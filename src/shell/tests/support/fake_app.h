/*
 * Implements the shell's application handle for native tests without a real window system: FakeApp
 * finds at most one FakeWindow by its label, hands out the StateTable a test fills, and records
 * each emit in an EventLog so a test can wait for events sent from other threads. Main-thread work
 * and file picking run inline on the calling thread. RecordingResponder keeps whatever answer a
 * command gives and counts the answers, so a test can check that there was exactly one.
 */
#pragma once
// The one AppHandle for native tests: an optional window, the managed states a test adds,
// emitted events recorded; the rest does nothing.

#include <memory>
#include <optional>
#include <string>

#include "shell/core/app_handle.h"
#include "shell/ipc/invoke.h"
#include "support/event_log.h"

namespace test_support {

class FakeWindow : public shell::Window {
 public:
  FakeWindow(std::string label, std::optional<shell::NativeWindowHandle> handle)
      : label_(std::move(label)), handle_(handle) {}
  const std::string& label() const override { return label_; }
  void minimize() override {}
  void toggle_maximize() override {}
  bool is_maximized() const override { return false; }
  void close() override {}
  shell::Result<void> start_dragging() override { return {}; }
  // Without a handle the call fails with invalid_state, so a test can drive code that needs a
  // native window into its error branch.
  shell::Result<shell::NativeWindowHandle> native_handle() const override {
    if (!handle_) return shell::make_error(shell::ErrorKind::invalid_state, "the window has no native handle");
    return *handle_;
  }
  void eval_script(const std::string&) override {}

 private:
  std::string label_;
  std::optional<shell::NativeWindowHandle> handle_;
};

struct EmittedEvent {
  std::string name;
  shell::Json payload;
};

class FakeApp : public shell::AppHandle {
 public:
  FakeApp() = default;
  explicit FakeApp(std::optional<FakeWindow> window) : window_(std::move(window)) {}

  shell::StateTable table;
  EventLog<EmittedEvent> emitted;

  // A window is found only when one was given and its label matches exactly; any other label, or
  // no window at all, gives null.
  shell::Window* window(std::string_view label) override {
    return window_ && window_->label() == label ? &*window_ : nullptr;
  }
  const shell::StateTable& states() const override { return table; }
  // listen answers 1 every time and keeps nothing, so unlisten has nothing to drop.
  std::uint32_t listen(std::string, shell::PageRef, std::uint32_t) override { return 1; }
  void unlisten(std::string_view, std::uint32_t) override {}
  shell::Result<void> emit(std::string_view event, const shell::Json& payload) override {
    emitted.add(EmittedEvent{std::string(event), payload});
    return {};
  }
  void call_page_callback(const shell::PageRef&, std::uint32_t, const shell::Json&) override {}
  // Runs fn at once on the calling thread, so work meant for the main thread has finished before
  // run_on_main returns.
  void run_on_main(std::function<void()> fn) override { fn(); }
  void pick_files(shell::Window&, const shell::FileDialogOptions&,
                  std::function<void(std::vector<std::string>)> done) override {
    // The picker answers at once with no files, as a dismissed dialog would.
    done({});
  }
  shell::Result<void> open_with_default_handler(const std::string&) override { return {}; }
  shell::PathScope& fs_scope() override { return fs_; }
  shell::PathScope& local_file_scope() override { return local_; }
  void exit(int) override {}
  void restart() override {}

 private:
  std::optional<FakeWindow> window_;
  shell::PathScope fs_, local_;
};

// Records the one answer of a call.
class RecordingResponder final : public shell::InvokeResponder {
 public:
  std::optional<shell::Json> value;
  std::optional<shell::Bytes> bytes;
  std::optional<shell::Error> rejection;
  // Each of the three answer methods bumps this, so a value of 1 shows the call was answered once,
  // whichever way.
  int answers = 0;

  void resolve(shell::Json v) override {
    ++answers;
    value = std::move(v);
  }
  void resolve_bytes(shell::Bytes b) override {
    ++answers;
    bytes = std::move(b);
  }
  void reject(shell::Error error) override {
    ++answers;
    rejection = std::move(error);
  }
  std::string rejection_text() const { return rejection ? rejection->message : ""; }
};

}  // namespace test_support

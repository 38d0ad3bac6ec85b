/*
 * Two test doubles: FakeApp is an AppHandle whose state table is public for tests to fill, while
 * each other operation returns at once with success, a null window or an empty result;
 * RecordingResponder keeps whatever invoke answer arrives and counts the answers, so a test can
 * check that exactly one came.
 */
#pragma once
// An AppHandle for tests that need only states and answers; the rest does nothing.

#include <memory>
#include <optional>
#include <string>

#include "shell/core/app_handle.h"
#include "shell/ipc/invoke.h"

namespace test_support {

class FakeApp final : public shell::AppHandle {
 public:
  shell::StateTable table;

  // Always null, so code under test that looks up a window gets none.
  shell::Window* window(std::string_view) override { return nullptr; }
  const shell::StateTable& states() const override { return table; }
  // Every listener gets the same id 1.
  std::uint32_t listen(std::string, std::string, std::uint32_t) override { return 1; }
  void unlisten(std::string_view, std::uint32_t) override {}
  shell::Result<void> emit(std::string_view, const shell::Json&) override { return {}; }
  void call_page_callback(std::string_view, std::uint32_t, const shell::Json&) override {}
  // Runs fn on the caller's thread before returning.
  void run_on_main(std::function<void()> fn) override { fn(); }
  void pick_files(shell::Window&, const shell::FileDialogOptions&,
                  std::function<void(std::vector<std::string>)> done) override {
    // Completes at once with no files, as a cancelled dialog would.
    done({});
  }
  shell::Result<void> open_with_default_handler(const std::string&) override { return {}; }
  shell::PathScope& fs_scope() override { return fs_; }
  shell::PathScope& local_file_scope() override { return local_; }
  void exit(int) override {}
  void restart() override {}

 private:
  // Two separate scopes, so fs_scope and local_file_scope hand out distinct objects.
  shell::PathScope fs_, local_;
};

// Records the one answer of a call.
class RecordingResponder final : public shell::InvokeResponder {
 public:
  std::optional<shell::Json> value;
  std::optional<shell::Bytes> bytes;
  std::optional<std::string> rejection;
  // Counts each call; a repeated answer of one kind overwrites the earlier value.
  int answers = 0;

  void resolve(shell::Json v) override {
    ++answers;
    value = std::move(v);
  }
  void resolve_bytes(shell::Bytes b) override {
    ++answers;
    bytes = std::move(b);
  }
  void reject(std::string message) override {
    ++answers;
    rejection = std::move(message);
  }
};

}  // namespace test_support

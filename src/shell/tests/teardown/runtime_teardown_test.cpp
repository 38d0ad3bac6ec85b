// Tearing the running shell down while a managed state's own thread still uses the handle.
// Built with AddressSanitizer: a use of the shell's parts after they are gone aborts the test.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "shell/core/runtime.h"

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

// Like the media controls: a thread that emits through the handle until the state is released,
// and that is in the middle of one more emission when the release begins.
class EmittingState {
 public:
  explicit EmittingState(shell::AppHandle& app) : app_(app) {
    thread_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      while (!stopping_) {
        changed_.wait(lock, [this] { return stopping_ || wanted_ > done_; });
        while (wanted_ > done_) {
          lock.unlock();
          bool ok = static_cast<bool>(app_.emit("media-next", nullptr));
          app_.run_on_main([] {});
          lock.lock();
          ok_ = ok_ && ok;
          ++done_;
          changed_.notify_all();
        }
      }
    });
  }

  ~EmittingState() {
    emit_and_wait();  // the emission that was in flight when the teardown began
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
    if (released_) released_->store(ok_);
  }

  void emit_and_wait() {
    std::unique_lock lock(mutex_);
    ++wanted_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return done_ == wanted_; });
  }

  void report_release_to(std::atomic<bool>* released) { released_ = released; }

 private:
  shell::AppHandle& app_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int wanted_ = 0;
  int done_ = 0;
  bool stopping_ = false;
  bool ok_ = true;
  std::atomic<bool>* released_ = nullptr;
};

TEST(RuntimeTeardown, StatesAreReleasedWhileTheEventsTheyEmitToStillStand) {
  // The state needs the handle and the handle owns the state: hand the state over by a holder.
  struct Holder {
    std::unique_ptr<EmittingState> state;
  };
  auto holder = std::make_shared<Holder>();
  shell::StateTable states;
  ASSERT_TRUE(states.manage(holder));
  auto runtime = std::make_unique<shell::Runtime>(shell::Context{}, std::vector<std::unique_ptr<shell::Plugin>>{},
                                                  std::move(states), nullptr, nullptr);
  // Listeners of the event, so an emission walks the registry's storage.
  for (std::uint32_t handler = 1; handler <= 4; ++handler)
    runtime->listen("media-next", shell::PageRef{"main", 1}, handler);

  std::atomic<bool> released{false};
  holder->state = std::make_unique<EmittingState>(*runtime);
  holder->state->report_release_to(&released);
  holder->state->emit_and_wait();
  holder.reset();

  runtime.reset();
  EXPECT_TRUE(released.load());
}

}  // namespace

// The broken-for-good lock of managed states, and what the commands do with one.

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/dispatcher.h"
#include "app/states.h"
#include "shell/core/managed_state.h"
#include "support/fake_app.h"

namespace {

// Counts what reaches the controls, so a command that ignored a broken lock shows.
class CountingControls : public app::MediaControls {
 public:
  // Keeps a reference to the caller's counter, so that int must outlive these controls; every
  // setter counts one call, attach none.
  explicit CountingControls(int& calls) : calls_(calls) {}
  shell::Result<void> attach(Handler) override { return {}; }
  shell::Result<void> set_metadata(const app::MediaMetadata&) override {
    ++calls_;
    return {};
  }
  shell::Result<void> set_playback(const app::MediaPlayback&) override {
    ++calls_;
    return {};
  }
  shell::Result<void> set_position(std::chrono::microseconds) override {
    ++calls_;
    return {};
  }
  shell::Result<void> set_volume(double) override {
    ++calls_;
    return {};
  }
  shell::Result<void> clear_track() override {
    ++calls_;
    return {};
  }

 private:
  int& calls_;
};

TEST(BreakableMutex, AHolderThatFailsInsideBreaksTheLockForGood) {
  shell::BreakableMutex<int> mutex(1);
  {
    auto locked = mutex.lock();
    EXPECT_FALSE(locked.broken);
    *locked.guard = 2;
  }
  EXPECT_FALSE(mutex.is_broken());
  EXPECT_THROW(
      {
        auto locked = mutex.lock();
        *locked.guard = 3;
        throw std::runtime_error("holder failed");
      },
      std::runtime_error);
  EXPECT_TRUE(mutex.is_broken());
  for (int i = 0; i < 2; ++i) {
    auto locked = mutex.lock();  // still lockable, and still reports the mark
    EXPECT_TRUE(locked.broken);
    // The write made just before the throw is kept, not rolled back.
    EXPECT_EQ(*locked.guard, 3);
  }
}

TEST(BreakableMutex, LockingWhileAnotherFailureUnwindsDoesNotBreakIt) {
  shell::BreakableMutex<int> mutex;
  struct TakesTheLock {
    shell::BreakableMutex<int>& mutex;
    // Locks and unlocks inside a destructor run during unwinding; that exception did not start
    // inside the lock, so the mutex must stay unbroken.
    ~TakesTheLock() { auto locked = mutex.lock(); }
  };
  try {
    TakesTheLock during_unwinding{mutex};
    throw std::runtime_error("unrelated failure");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(mutex.is_broken());
}

TEST(StateTable, RefusesASecondStateOfTheSameType) {
  shell::StateTable table;
  EXPECT_TRUE(table.manage(std::make_shared<app::MediaControlsState>()));
  EXPECT_TRUE(table.manage(std::make_shared<app::DiscordState>()));
  // A second state of a type already managed is refused, and the first one stays in place.
  EXPECT_FALSE(table.manage(std::make_shared<app::MediaControlsState>()));
  EXPECT_NE(table.get<app::MediaControlsState>(), nullptr);
}

TEST(ManagedStates, ABrokenLockMakesTheCommandASilentNoOpAndLeavesTheOtherState) {
  test_support::FakeApp app;
  auto discord = std::make_shared<app::DiscordState>();
  app.table.manage(std::make_shared<app::MediaControlsState>());
  app.table.manage(discord);
  auto channel = app::make_presence_channel();
  {
    auto locked = discord->slot.lock();
    *locked.guard = channel.sender;
  }
  // The slot holds working controls: only the broken mark can keep the command off them.
  int controls_calls = 0;
  try {
    auto locked = app.state<app::MediaControlsState>()->slot.lock();
    *locked.guard = std::make_unique<CountingControls>(controls_calls);
    // Leaving by throw while the media controls slot is held breaks that lock with
    // CountingControls still stored in it.
    throw std::runtime_error("failed while holding the media controls");
  } catch (...) {
  }
  ASSERT_TRUE(app.state<app::MediaControlsState>()->slot.is_broken());

  auto invoke = [&](const char* command, shell::Json args) {
    shell::Invoke call;
    call.command = command;
    call.args = std::move(args);
    auto responder = std::make_shared<test_support::RecordingResponder>();
    call.responder = responder;
    EXPECT_TRUE(app::handle_invoke(call, app));
    return responder;
  };
  // Twice, to show the broken mark holds on every call: each answers a null value, and no control
  // is ever called.
  for (int i = 0; i < 2; ++i) {
    auto answer = invoke("update_now_playing", {{"title", "a"}, {"artist", "b"}, {"isPlaying", true}});
    ASSERT_TRUE(answer->value.has_value());
    EXPECT_TRUE(answer->value->is_null());
  }
  EXPECT_EQ(controls_calls, 0);
  auto answer =
      invoke("update_discord_presence", {{"title", "a"}, {"artist", "b"}, {"cover", ""}, {"isPlaying", true}});
  ASSERT_TRUE(answer->value.has_value());
  // The failure in the other state's lock leaves the discord lock unbroken.
  EXPECT_FALSE(discord->slot.is_broken());
  {
    auto locked = discord->slot.lock();
    locked.guard->reset();
  }
  // Both senders of the first channel are let go, the slot's by reset and this one by overwriting,
  // so the channel has no sender left when recv is called.
  channel.sender = app::make_presence_channel().sender;
  auto sent = channel.receiver.recv();
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(sent->title, "a");
}

}  // namespace

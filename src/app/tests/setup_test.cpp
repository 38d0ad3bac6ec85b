// The setup step against a private session bus and a Discord double: what it stores, what
// it writes when the media service is out of reach, and the page events of the buttons.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/commands.h"
#include "app/media_controls/media_events.h"
#include "app/setup.h"
#include "app/states.h"
#include "support/discord_double.h"
#include "support/fake_app.h"
#include "support/session_bus.h"

namespace {

namespace fs = std::filesystem;
using test_support::FakeWindow;

// The running shell as the setup step sees it: one window and the program's two states.
class FakeAppHandle : public test_support::FakeApp {
 public:
  explicit FakeAppHandle(std::optional<FakeWindow> window) : FakeApp(std::move(window)) {
    (void)table.manage(std::make_shared<app::MediaControlsState>());
    (void)table.manage(std::make_shared<app::DiscordState>());
  }
};
using test_support::playerctl;

FakeWindow main_window() { return FakeWindow("main", shell::NativeWindowHandle{0x3a00007}); }

class RuntimeDir {
 public:
  RuntimeDir() {
    char pattern[] = "/tmp/tavro-setup-XXXXXX";
    path_ = mkdtemp(pattern);
    setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
  }
  ~RuntimeDir() { fs::remove_all(path_); }
  fs::path socket() const { return path_ / "discord-ipc-0"; }

 private:
  fs::path path_;
};

bool has_controls(FakeAppHandle& app) {
  return static_cast<bool>(*app.state<app::MediaControlsState>()->slot.lock().guard);
}
bool has_sender(FakeAppHandle& app) { return static_cast<bool>(*app.state<app::DiscordState>()->slot.lock().guard); }

TEST(MediaEventNames, OnlyPlayPauseStopNextAndPreviousBecomePageEvents) {
  using K = app::MediaControlEventKind;
  const std::pair<K, const char*> cases[] = {
      {K::Play, "media-toggle-play"},
      {K::Pause, "media-toggle-play"},
      {K::Toggle, "media-toggle-play"},
      {K::Next, "media-next"},
      {K::Previous, "media-previous"},
      {K::Stop, "media-toggle-play"},
      {K::Seek, nullptr},
      {K::SeekBy, nullptr},
      {K::SetPosition, nullptr},
      {K::SetVolume, nullptr},
      {K::OpenUri, nullptr},
      {K::Raise, nullptr},
      {K::Quit, nullptr},
  };
  for (auto [kind, name] : cases) {
    auto mapped = app::media_event_name(kind);
    if (name)
      EXPECT_EQ(mapped, name) << static_cast<int>(kind);
    else
      EXPECT_FALSE(mapped) << static_cast<int>(kind);
  }
}

TEST(SetupApp, StoresTheWorkerAndTheControlsAndButtonsBecomePageEvents) {
  test_support::PrivateSessionBus bus;
  ASSERT_TRUE(bus.ok());
  RuntimeDir runtime;
  FakeAppHandle app(main_window());

  testing::internal::CaptureStderr();
  ASSERT_TRUE(app::setup_app(app));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(has_controls(app));
  EXPECT_TRUE(has_sender(app));

  app::update_now_playing(*app.state<app::MediaControlsState>(), "Dal", "Ákos", true);
  EXPECT_EQ(playerctl("metadata --format '{{title}}|{{artist}}|{{status}}'").out, "Dal|Ákos|Playing");

  // Stop on a playing player pauses it, play on a playing player changes nothing; the buttons
  // become events.
  for (const char* command : {"stop", "play-pause", "play", "pause", "next", "previous"})
    ASSERT_EQ(playerctl(command).status, 0) << command;
  auto emitted = app.emitted.wait_for(5);
  ASSERT_EQ(emitted.size(), 5u);
  const char* expected[] = {"media-toggle-play", "media-toggle-play", "media-toggle-play", "media-next",
                            "media-previous"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(emitted[i].name, expected[i]);
    EXPECT_TRUE(emitted[i].payload.is_null());
  }
}

TEST(SetupApp, WithoutDiscordRunningSetupSucceedsAndTheFirstUpdateConnects) {
  test_support::PrivateSessionBus bus;
  RuntimeDir runtime;
  FakeAppHandle app(main_window());
  ASSERT_TRUE(app::setup_app(app));

  test_support::DiscordDouble discord(runtime.socket());
  app::update_discord_presence(*app.state<app::DiscordState>(), "Dal", "Ákos", "", true);
  EXPECT_EQ(discord.wait_for_frames(2).size(), 2u);
}

TEST(SetupApp, WithoutASessionBusOneLineAndTheCommandsStillAnswer) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavro-test-bus", 1);
  RuntimeDir runtime;
  FakeAppHandle app(main_window());

  testing::internal::CaptureStderr();
  ASSERT_TRUE(app::setup_app(app));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("Failed to init media controls: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(err.back(), '\n');

  EXPECT_FALSE(has_controls(app));
  EXPECT_TRUE(has_sender(app));
  app::update_now_playing(*app.state<app::MediaControlsState>(), "Dal", "Ákos", true);
  test_support::DiscordDouble discord(runtime.socket());
  app::update_discord_presence(*app.state<app::DiscordState>(), "Dal", "Ákos", "", true);
  EXPECT_EQ(discord.wait_for_frames(2).size(), 2u);
}

TEST(SetupApp, WithoutAWindowHandleTheControlsFailTheSameWay) {
  test_support::PrivateSessionBus bus;
  RuntimeDir runtime;
  FakeAppHandle app(FakeWindow("main", std::nullopt));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(app::setup_app(app));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("Failed to init media controls: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_FALSE(has_controls(app));
  EXPECT_TRUE(has_sender(app));
  EXPECT_EQ(playerctl("status").status == 0, false);  // nothing on the bus
}

TEST(SetupAppDeathTest, AMissingMainWindowEndsTheProcessWithStatus101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        FakeAppHandle app(FakeWindow("other", shell::NativeWindowHandle{1}));
        (void)app::setup_app(app);
      },
      testing::ExitedWithCode(101), "main");
}

}  // namespace

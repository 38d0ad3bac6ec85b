// The MPRIS binding on a private session bus, driven and read by Debian's playerctl.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "app/media_controls/media_controls.h"
#include "support/event_log.h"
#include "support/session_bus.h"

namespace {

using app::MediaControlEvent;
using app::MediaControlEventKind;
using app::MediaControls;
using app::PlaybackStatus;
using test_support::playerctl;
using test_support::run_command;

// The window handle is a fixed number; creation fails without one, as the last test shows.
app::MediaControlsConfig tavro_config() { return {"Tavro", "zarvik_music", shell::NativeWindowHandle{0x3a00007}}; }

class MprisControlsTest : public ::testing::Test {
 protected:
  // bus_ is declared before controls_, so the controls register on the private bus and are
  // released before that bus stops. The controls are created with no handler attached, which the
  // abilities test relies on.
  void SetUp() override {
    ASSERT_TRUE(bus_.ok()) << "dbus-daemon did not start";
    auto created = app::create_media_controls(tavro_config());
    ASSERT_TRUE(created) << created.error().message;
    controls_ = std::move(created).value();
  }

  void attach() {
    // The handler appends every event to events_, which the tests then wait on.
    ASSERT_TRUE(controls_->attach([this](const MediaControlEvent& event) { events_.add(event); }));
  }

  // Metadata holds only a title and an artist, and it is set before the status; both calls must
  // succeed.
  void show(const std::string& title, const std::string& artist, PlaybackStatus status) {
    app::MediaMetadata metadata;
    metadata.title = title;
    metadata.artist = artist;
    ASSERT_TRUE(controls_->set_metadata(metadata));
    ASSERT_TRUE(controls_->set_playback({status, {}}));
  }

  // A property of the player as another bus client reads it.
  GVariant* player_property(const char* interface, const char* name) {
    // A private connection: the shared one would end this process when the test's bus stops.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        bus_.address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    // Every failure returns null, so callers can assert on the result.
    if (!connection) return nullptr;
    // Calls Properties.Get on the player's well-known name with a 5000 ms timeout; the reply is a
    // tuple holding one variant, unwrapped below.
    GVariant* reply =
        g_dbus_connection_call_sync(connection, "org.mpris.MediaPlayer2.zarvik_music", "/org/mpris/MediaPlayer2",
                                    "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, name),
                                    G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    // Closes the private connection before returning, so each read leaves nothing open on the test
    // bus.
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    // Hands back the inner value with its own reference, which the caller must unref.
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
  }

  bool bool_property(const char* name) {
    GVariant* value = player_property("org.mpris.MediaPlayer2.Player", name);
    // A failed read or a missing property counts as false.
    bool result = value && g_variant_get_boolean(value);
    if (value) g_variant_unref(value);
    return result;
  }

  test_support::PrivateSessionBus bus_;
  std::unique_ptr<MediaControls> controls_;
  test_support::EventLog<MediaControlEvent> events_;
};

TEST_F(MprisControlsTest, PlayerctlShowsTitleArtistAndStatus) {
  attach();
  show("Dal a hídról", "Ákos", PlaybackStatus::Playing);
  EXPECT_EQ(playerctl("metadata title").out, "Dal a hídról");
  EXPECT_EQ(playerctl("metadata artist").out, "Ákos");
  EXPECT_EQ(playerctl("status").out, "Playing");

  show("Dal a hídról", "Ákos", PlaybackStatus::Paused);
  EXPECT_EQ(playerctl("status").out, "Paused");

  // The program never sets a cover, album or length; a paused position stands where playing left it.
  EXPECT_EQ(playerctl("metadata mpris:artUrl").out, "");
  EXPECT_EQ(playerctl("metadata xesam:album").out, "");
  EXPECT_EQ(playerctl("metadata mpris:length").out, "");
  const std::string paused_at = playerctl("position").out;
  // Two reads in a row must agree while the player is paused.
  EXPECT_EQ(playerctl("position").out, paused_at);
  // The track id is an object path containing the player's name and a track segment.
  EXPECT_NE(playerctl("metadata mpris:trackid").out.find("/zarvik_music/track/"), std::string::npos);
}

TEST_F(MprisControlsTest, WithNoCurrentTrackThePlayerIsStoppedWithNoMetadataUntilTheNextTrack) {
  attach();
  show("Dal a hídról", "Ákos", PlaybackStatus::Playing);
  // The position is moved to 20 s first, so the 0.000000 read after clearing shows that
  // clear_track reset it.
  ASSERT_TRUE(controls_->set_position(std::chrono::seconds(20)));
  const std::string first_track = playerctl("metadata mpris:trackid").out;
  ASSERT_TRUE(controls_->clear_track());
  EXPECT_EQ(playerctl("status").out, "Stopped");
  EXPECT_EQ(playerctl("metadata title").out, "");
  EXPECT_EQ(playerctl("metadata mpris:trackid").out, "");
  EXPECT_EQ(playerctl("position").out, "0.000000");
  GVariant* metadata = player_property("org.mpris.MediaPlayer2.Player", "Metadata");
  ASSERT_NE(metadata, nullptr);
  // The Metadata dictionary is empty, not just missing its title.
  EXPECT_EQ(g_variant_n_children(metadata), 0u);
  g_variant_unref(metadata);

  // The same track again is another track for clients: it starts over.
  show("Dal a hídról", "Ákos", PlaybackStatus::Paused);
  EXPECT_EQ(playerctl("metadata --format '{{title}}|{{status}}'").out, "Dal a hídról|Paused");
  // A clear followed by the same title and artist still produces a new track id.
  EXPECT_NE(playerctl("metadata mpris:trackid").out, first_track);
  EXPECT_EQ(playerctl("position").out, "0.000000");
}

TEST_F(MprisControlsTest, VolumeAndPositionAreThePagesAndAPlayingPositionMovesOn) {
  attach();
  show("Dal", "Ákos", PlaybackStatus::Paused);
  ASSERT_TRUE(controls_->set_volume(0.5));
  EXPECT_EQ(playerctl("volume").out, "0.500000");
  // A volume above 1 is clamped: setting 1.7 reads back as 1.000000.
  ASSERT_TRUE(controls_->set_volume(1.7));
  EXPECT_EQ(playerctl("volume").out, "1.000000");

  // 8250 ms reads back as 8.250000 seconds.
  ASSERT_TRUE(controls_->set_position(std::chrono::milliseconds(8250)));
  EXPECT_EQ(playerctl("position").out, "8.250000");
  EXPECT_EQ(playerctl("position").out, "8.250000") << "a paused position stands";

  ASSERT_TRUE(controls_->set_playback({PlaybackStatus::Playing, {}}));
  const auto seconds = [this] { return std::stod(playerctl("position").out); };
  const double started = seconds();
  EXPECT_GE(started, 8.25);
  double later = started;
  // Polls up to 200 times until the position has moved past where playing started.
  for (int i = 0; i < 200 && later <= started; ++i) later = seconds();
  EXPECT_GT(later, started) << "a playing position moves on";

  ASSERT_TRUE(controls_->set_playback({PlaybackStatus::Paused, {}}));
  const double paused = seconds();
  // Pausing freezes the position at or beyond the last reading taken while playing, and repeated
  // reads then agree.
  EXPECT_GE(paused, later);
  EXPECT_EQ(seconds(), paused);

  // Another track starts at its beginning.
  show("Másik dal", "Ákos", PlaybackStatus::Paused);
  // A new title resets the position to zero.
  EXPECT_EQ(playerctl("position").out, "0.000000");
}

TEST_F(MprisControlsTest, AnEmptyArtistIsAnEmptyArtistLine) {
  attach();
  show("Csak cím", "", PlaybackStatus::Paused);
  auto line = playerctl("metadata --format '{{title}}|{{artist}}'");
  EXPECT_EQ(line.status, 0);
  // The trailing bar shows that the artist line is present but empty, and the zero status shows
  // that playerctl did not fail.
  EXPECT_EQ(line.out, "Csak cím|");
}

TEST_F(MprisControlsTest, TextThatIsNotUtf8IsShownRepairedNotRefused) {
  attach();
  show("Dal \xff v\xc3\xa9ge", "\xc3", PlaybackStatus::Playing);
  // The lone 0xff byte becomes a three-byte sequence while the valid sequence after it is kept,
  // and the lone lead byte given as the artist becomes that same sequence on its own.
  EXPECT_EQ(playerctl("metadata title").out, "Dal \xEF\xBF\xBD v\xc3\xa9ge");
  EXPECT_EQ(playerctl("metadata artist").out, "\xEF\xBF\xBD");
  EXPECT_EQ(playerctl("status").out, "Playing");
}

TEST_F(MprisControlsTest, IdentityAndControlsOfferedOnlyOnceAHandlerIsAttached) {
  GVariant* identity = player_property("org.mpris.MediaPlayer2", "Identity");
  ASSERT_NE(identity, nullptr);
  EXPECT_STREQ(g_variant_get_string(identity, nullptr), "Tavro");
  g_variant_unref(identity);

  // Before attach every one of these abilities reads false, and after attach all of them read
  // true.
  const char* abilities[] = {"CanPlay", "CanPause", "CanGoNext", "CanGoPrevious", "CanControl"};
  for (const char* name : abilities) EXPECT_FALSE(bool_property(name)) << name;
  attach();
  for (const char* name : abilities) EXPECT_TRUE(bool_property(name)) << name;
  // The program never moves the playback position, so it does not offer to.
  EXPECT_FALSE(bool_property("CanSeek"));
  // With CanSeek false, playerctl refuses both a relative and an absolute seek.
  EXPECT_NE(playerctl("position 5+").status, 0);
  EXPECT_NE(playerctl("position 42").status, 0);
}

TEST_F(MprisControlsTest, PlayPauseAndStopAskForAStateAndPlayPauseToggles) {
  attach();
  struct Case {
    PlaybackStatus status;  // as the page last reported it
    const char* command;
    std::optional<MediaControlEventKind> kind;  // none: the request changes nothing
  };
  using K = MediaControlEventKind;
  const Case cases[] = {
      {PlaybackStatus::Playing, "play", std::nullopt},
      {PlaybackStatus::Playing, "pause", K::Pause},
      {PlaybackStatus::Playing, "play-pause", K::Toggle},
      {PlaybackStatus::Paused, "play", K::Play},
      {PlaybackStatus::Paused, "pause", std::nullopt},
      {PlaybackStatus::Paused, "play-pause", K::Toggle},
      {PlaybackStatus::Stopped, "play", K::Play},
      {PlaybackStatus::Stopped, "pause", std::nullopt},
      {PlaybackStatus::Stopped, "play-pause", K::Toggle},
      // The page can only pause: a playing player pauses, another stays as it is.
      {PlaybackStatus::Playing, "stop", K::Stop},
      {PlaybackStatus::Paused, "stop", std::nullopt},
      {PlaybackStatus::Stopped, "stop", std::nullopt},
  };
  // Each case is followed by a Next, so a request that reached nothing shows as two Nexts in a row.
  std::vector<MediaControlEventKind> expected;
  for (const auto& c : cases) {
    // Each case first resets the status the page reports. Play while playing and pause while
    // paused produce nothing; play-pause always reaches the handler as Toggle, whatever the
    // status.
    show("Dal", "Ákos", c.status);
    ASSERT_EQ(playerctl(c.command).status, 0) << c.command;
    // The Next separates the cases, so a missing or extra event shifts the whole sequence.
    ASSERT_EQ(playerctl("next").status, 0);
    if (c.kind) expected.push_back(*c.kind);
    expected.push_back(K::Next);
  }
  auto events = events_.wait_for(expected.size());
  std::vector<MediaControlEventKind> kinds;
  for (const auto& event : events) kinds.push_back(event.kind);
  EXPECT_EQ(kinds, expected);
}

TEST_F(MprisControlsTest, ButtonsAndRequestsReachTheHandlerAsTheirKinds) {
  attach();
  show("Dal", "Ákos", PlaybackStatus::Playing);
  struct Case {
    const char* command;
    MediaControlEventKind kind;
  };
  const std::string call =
      "dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.zarvik_music "
      "/org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Player.";
  const std::string track = playerctl("metadata mpris:trackid").out;
  const Case cases[] = {
      {"play-pause", MediaControlEventKind::Toggle},
      {"pause", MediaControlEventKind::Pause},
      {"next", MediaControlEventKind::Next},
      {"previous", MediaControlEventKind::Previous},
      {"stop", MediaControlEventKind::Stop},
      // playerctl refuses to seek a player that cannot; a client that asks regardless is still heard.
      {"Seek int64:5000000", MediaControlEventKind::SeekBy},
      {"SetPosition objpath:TRACK int64:42000000", MediaControlEventKind::SetPosition},
  };
  for (const auto& c : cases) {
    std::string command = c.command;
    // Entries that begin with an uppercase letter are raw method calls sent with dbus-send; all
    // others go through playerctl.
    if (std::isupper(static_cast<unsigned char>(command[0]))) {
      // SetPosition names the track it applies to, so TRACK is replaced with the current track id.
      if (auto at = command.find("TRACK"); at != std::string::npos) command.replace(at, 5, track);
      ASSERT_EQ(run_command(call + command + " >/dev/null").status, 0) << command;
    } else {
      ASSERT_EQ(playerctl(command).status, 0) << command;
    }
  }

  auto events = events_.wait_for(std::size(cases));
  ASSERT_EQ(events.size(), std::size(cases));
  for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].kind, cases[i].kind) << cases[i].command;
  // MPRIS amounts are in microseconds: 5000000 arrives as 5 s and 42000000 as 42 s.
  EXPECT_EQ(events[5].amount, std::chrono::seconds(5));
  EXPECT_EQ(events[6].amount, std::chrono::seconds(42));
}

TEST_F(MprisControlsTest, ButtonsBeforeAttachReachNobody) {
  show("Dal", "Ákos", PlaybackStatus::Playing);
  EXPECT_NE(playerctl("play-pause").status, 0);  // playerctl sees CanControl false and refuses
  // A client that calls regardless is answered and reaches nobody.
  EXPECT_EQ(run_command("dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.zarvik_music "
                        "/org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Player.PlayPause >/dev/null")
                .status,
            0);
  attach();
  // After attach, only this Next arrives, so the raw PlayPause sent earlier was not held back and
  // delivered later.
  EXPECT_EQ(playerctl("next").status, 0);
  auto events = events_.wait_for(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, MediaControlEventKind::Next);
}

TEST_F(MprisControlsTest, PlaybackChangesAreSignalledToFollowingClients) {
  attach();
  show("Dal", "Ákos", PlaybackStatus::Paused);
  // playerctl --follow prints on PropertiesChanged only, so each line proves a signal.
  test_support::LineReader follow("playerctl --player=zarvik_music --follow status");
  EXPECT_EQ(follow.next_line(), "Paused");
  ASSERT_TRUE(controls_->set_playback({PlaybackStatus::Playing, {}}));
  // Each change of status through set_playback must produce a line.
  EXPECT_EQ(follow.next_line(), "Playing");
  ASSERT_TRUE(controls_->set_playback({PlaybackStatus::Paused, {}}));
  EXPECT_EQ(follow.next_line(), "Paused");
}

TEST_F(MprisControlsTest, ReleaseLeavesTheBusAndASecondCopyTakesAnInstanceName) {
  // A second controls object on the same bus, created while the first is still held, must register
  // under an instance name instead of failing.
  auto second = app::create_media_controls(tavro_config());
  ASSERT_TRUE(second) << second.error().message;
  auto listed = run_command("playerctl --list-all 2>/dev/null").out;
  // The first keeps the plain name, followed directly by a newline.
  EXPECT_NE(listed.find("zarvik_music\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("zarvik_music.instance"), std::string::npos) << listed;

  controls_.reset();
  second.value().reset();
  // Releasing both objects removes every zarvik_music name from the bus.
  EXPECT_EQ(run_command("playerctl --list-all 2>/dev/null").out.find("zarvik_music"), std::string::npos);
}

TEST(MprisControlsCreate, FailsWithoutAWindowHandleOrWithoutASessionBus) {
  test_support::PrivateSessionBus bus;
  auto config = tavro_config();
  // Without a window handle, creation fails as an invalid argument.
  config.window.reset();
  auto no_window = app::create_media_controls(config);
  ASSERT_FALSE(no_window);
  EXPECT_EQ(no_window.error().kind, shell::ErrorKind::invalid_argument) << no_window.error().message;

  // A session address pointing at a path that does not exist makes the bus connection fail, which
  // is reported as an io error.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavro-test-bus", 1);
  auto no_bus = app::create_media_controls(tavro_config());
  ASSERT_FALSE(no_bus);
  EXPECT_EQ(no_bus.error().kind, shell::ErrorKind::io) << no_bus.error().message;
}

}  // namespace

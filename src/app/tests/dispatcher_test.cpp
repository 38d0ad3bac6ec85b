// The program's dispatcher: names, the decoding order of the arguments and the rejection texts.

#include <gtest/gtest.h>

#include "app/dispatcher.h"
#include "app/states.h"
#include "support/fake_app.h"

namespace {

using shell::Json;
using test_support::FakeApp;
using test_support::RecordingResponder;

// handled is what handle_invoke returns; answer records how, and how often, the responder was
// answered.
struct Outcome {
  bool handled = false;
  std::shared_ptr<RecordingResponder> answer;
};

// The responder is shared with the invoke, so the test still holds it after handle_invoke returns
// and can inspect the answer. The origin is fixed for every call.
Outcome call(FakeApp& app, const std::string& command, Json args) {
  shell::Invoke invoke;
  invoke.command = command;
  invoke.args = std::move(args);
  invoke.origin = {"main", "tavro://localhost/", true};
  auto responder = std::make_shared<RecordingResponder>();
  invoke.responder = responder;
  bool handled = app::handle_invoke(invoke, app);
  return {handled, responder};
}

// Registers the two states that the known commands look up; the rejection test leaves them out on
// purpose.
void add_states(FakeApp& app) {
  app.table.manage(std::make_shared<app::MediaControlsState>());
  app.table.manage(std::make_shared<app::DiscordState>());
}

const Json kPresence = {{"title", "Dal"}, {"artist", "Eloado"}, {"cover", ""}, {"isPlaying", true}};
const Json kNowPlaying = {{"title", "Dal"}, {"artist", "Eloado"}, {"isPlaying", false}};
const Json kPlayback = {{"hasTrack", true}, {"position", 12.5}, {"volume", 0.5}};

Json with(Json base, const std::string& key, Json value) {
  base[key] = std::move(value);
  return base;
}
Json without(Json base, const std::string& key) {
  base.erase(key);
  return base;
}

struct DecodeCase {
  const char* name;
  const char* command;
  Json args;
  const char* rejection;  // nullptr: succeeds with null
};

TEST(Dispatcher, DecodesArgumentsInOrderWithTheShellsTexts) {
  const std::string np = "invalid args `%s` for command `update_now_playing`: ";
  // Messages name the first parameter that fails, in the command's own order; for example,
  // {"artist":5} reports title as missing before artist's type is checked. An argument array is
  // read like an object with no keys, extra members are ignored, and range messages print numbers
  // with a decimal point, so -1 appears as -1.0.
  const DecodeCase cases[] = {
      {"empty strings succeed", "update_now_playing", Json{{"title", ""}, {"artist", ""}, {"isPlaying", false}},
       nullptr},
      {"presence with empty cover", "update_discord_presence", kPresence, nullptr},
      {"extra members and a member `state` are ignored", "update_discord_presence",
       with(with(kPresence, "state", "x"), "album", 3), nullptr},
      {"state in now playing ignored", "update_now_playing", with(kNowPlaying, "state", nullptr), nullptr},
      {"missing cover", "update_discord_presence", without(kPresence, "cover"),
       "invalid args `cover` for command `update_discord_presence`: missing required key cover"},
      {"null cover", "update_discord_presence", with(kPresence, "cover", nullptr),
       "invalid args `cover` for command `update_discord_presence`: invalid type: null, expected a string"},
      {"isPlaying as 1", "update_now_playing", with(kNowPlaying, "isPlaying", 1),
       "invalid args `isPlaying` for command `update_now_playing`: invalid type: integer `1`, expected a boolean"},
      {"isPlaying as \"true\"", "update_now_playing", with(kNowPlaying, "isPlaying", "true"),
       "invalid args `isPlaying` for command `update_now_playing`: invalid type: string \"true\", expected a "
       "boolean"},
      {"the first failing parameter is named", "update_now_playing", Json{{"artist", 5}},
       "invalid args `title` for command `update_now_playing`: missing required key title"},
      {"title as number", "update_discord_presence", with(kPresence, "title", 2.5),
       "invalid args `title` for command `update_discord_presence`: invalid type: floating point `2.5`, expected "
       "a string"},
      {"arguments not an object", "update_now_playing", Json::array({"a", "b", true}),
       "invalid args `title` for command `update_now_playing`: missing required key title"},
      {"isPlaying missing", "update_discord_presence", without(kPresence, "isPlaying"),
       "invalid args `isPlaying` for command `update_discord_presence`: missing required key isPlaying"},
      {"playback state", "update_playback_state", kPlayback, nullptr},
      {"no track, whole numbers, the bounds", "update_playback_state",
       Json{{"hasTrack", false}, {"position", 0}, {"volume", 1}}, nullptr},
      {"hasTrack missing", "update_playback_state", without(kPlayback, "hasTrack"),
       "invalid args `hasTrack` for command `update_playback_state`: missing required key hasTrack"},
      {"position as text", "update_playback_state", with(kPlayback, "position", "12"),
       "invalid args `position` for command `update_playback_state`: invalid type: string \"12\", expected a "
       "number"},
      {"negative position", "update_playback_state", with(kPlayback, "position", -1),
       "invalid args `position` for command `update_playback_state`: expected a number from 0.0 to 86400.0, got "
       "-1.0"},
      {"volume past 1", "update_playback_state", with(kPlayback, "volume", 1.5),
       "invalid args `volume` for command `update_playback_state`: expected a number from 0.0 to 1.0, got 1.5"},
      {"volume null", "update_playback_state", with(kPlayback, "volume", nullptr),
       "invalid args `volume` for command `update_playback_state`: invalid type: null, expected a number"},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh app for every case, so that no state carries over from one case to the next.
    FakeApp app;
    add_states(app);
    Outcome out = call(app, c.command, c.args);
    EXPECT_TRUE(out.handled);
    // A handled call answers exactly once, whether it resolves or rejects.
    EXPECT_EQ(out.answer->answers, 1);
    if (c.rejection) {
      ASSERT_TRUE(out.answer->rejection.has_value());
      EXPECT_EQ(out.answer->rejection->kind, shell::ErrorKind::invalid_argument);
      EXPECT_EQ(out.answer->rejection->message, c.rejection);
    } else {
      ASSERT_TRUE(out.answer->value.has_value()) << out.answer->rejection_text();
      // A successful command resolves with JSON null.
      EXPECT_TRUE(out.answer->value->is_null());
    }
  }
}

TEST(Dispatcher, OtherNamesAreLeftToTheShell) {
  // Names are matched exactly: a different case, a trailing underscore or space, a prefix, the
  // empty name and a plugin command all fall through.
  for (const char* name : {"update_now_playing_", "Update_now_playing", "UPDATE_DISCORD_PRESENCE", "update",
                           "update_now_playing ", "", "plugin:event|listen"}) {
    SCOPED_TRACE(name);
    FakeApp app;
    add_states(app);
    Outcome out = call(app, name, kNowPlaying);
    EXPECT_FALSE(out.handled);
    // An unhandled call must leave the responder untouched, so the shell can answer it itself.
    EXPECT_EQ(out.answer->answers, 0);
  }
}

TEST(Dispatcher, AStateTheShellDoesNotHoldIsARejection) {
  FakeApp app;  // no states at all
  Outcome out = call(app, "update_now_playing", kNowPlaying);
  EXPECT_TRUE(out.handled);
  ASSERT_TRUE(out.answer->rejection.has_value());
  // Not the page's fault, though worded like the argument failures.
  EXPECT_EQ(out.answer->rejection->kind, shell::ErrorKind::internal);
  EXPECT_EQ(out.answer->rejection_text(),
            "invalid args `state` for command `update_now_playing`: state `zarvik_music::MediaControlsState` is not "
            "managed");
  // With only the media state added, the Discord command still fails, now naming the Discord
  // state, so each command checks for the state it uses.
  app.table.manage(std::make_shared<app::MediaControlsState>());
  out = call(app, "update_discord_presence", kPresence);
  EXPECT_EQ(out.answer->rejection_text(),
            "invalid args `state` for command `update_discord_presence`: state `zarvik_music::DiscordState` is not "
            "managed");
}

TEST(Dispatcher, NothingReachesTheWorkerWhenDecodingFails) {
  FakeApp app;
  add_states(app);
  auto channel = app::make_presence_channel();
  {
    // The Discord state keeps a sender behind a lock; storing a copy of this channel's sender lets
    // the test read what the command sends.
    auto locked = app.state<app::DiscordState>()->slot.lock();
    *locked.guard = channel.sender;
  }
  // The first two calls fail to decode; only the third should enqueue an update.
  call(app, "update_discord_presence", with(kPresence, "cover", nullptr));
  call(app, "update_discord_presence", without(kPresence, "cover"));
  call(app, "update_discord_presence", kPresence);
  // Closing the only sender lets recv() return what was queued and then end.
  {
    auto locked = app.state<app::DiscordState>()->slot.lock();
    locked.guard->reset();
  }
  // Replacing the test's own copy with a sender from an unrelated channel drops the last sender of
  // this channel, so recv ends once the queue is empty.
  channel.sender = app::make_presence_channel().sender;
  auto first = channel.receiver.recv();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->title, "Dal");
  EXPECT_TRUE(first->is_playing);
  // A second recv returning nothing proves that the two failing calls sent nothing to the worker.
  EXPECT_FALSE(channel.receiver.recv().has_value());
}

}  // namespace

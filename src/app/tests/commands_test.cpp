// The two command bodies: what reaches the controls and the worker's channel, and that
// nothing the page sends can make them fail or block.

#include <gtest/gtest.h>

#include "app/commands.h"
#include "support/recording_controls.h"

namespace {

using app::DiscordState;
using app::MediaControlsState;
using app::PlaybackStatus;
using test_support::ControlsLog;
using test_support::RecordingControls;

// Each update_now_playing call makes exactly one metadata and one playback call, with only title
// and artist set and no position.
TEST(UpdateNowPlaying, SetsTitleAndArtistOnlyAndPlayingOrPausedWithoutPosition) {
  ControlsLog log;
  MediaControlsState state;
  *state.slot.lock().guard = std::make_unique<RecordingControls>(log);

  app::update_now_playing(state, "Dal", "Ákos", true);
  app::update_now_playing(state, "", "", false);

  ASSERT_EQ(log.metadata.size(), 2u);
  EXPECT_EQ(log.metadata[0].title, "Dal");
  EXPECT_EQ(log.metadata[0].artist, "Ákos");
  // An empty title and artist are set as empty, not left out.
  EXPECT_EQ(log.metadata[1].title, "");
  EXPECT_EQ(log.metadata[1].artist, "");
  for (const auto& m : log.metadata) {
    EXPECT_FALSE(m.album || m.cover_url || m.duration);
  }
  ASSERT_EQ(log.playback.size(), 2u);
  EXPECT_EQ(log.playback[0].status, PlaybackStatus::Playing);
  EXPECT_EQ(log.playback[1].status, PlaybackStatus::Paused);
  EXPECT_FALSE(log.playback[0].position || log.playback[1].position);
}

TEST(UpdatePlaybackState, ATrackSetsVolumeAndPositionAndNoTrackClearsTheTrackOnly) {
  ControlsLog log;
  MediaControlsState state;
  *state.slot.lock().guard = std::make_unique<RecordingControls>(log);

  // 8.25 s becomes 8,250,000 µs. The call without a track records neither volume nor position,
  // only one clear.
  app::update_playback_state(state, true, 8.25, 0.5);
  app::update_playback_state(state, false, 3, 0.5);

  EXPECT_EQ(log.volumes, std::vector<double>{0.5});
  EXPECT_EQ(log.positions, std::vector<std::chrono::microseconds>{std::chrono::microseconds(8250000)});
  EXPECT_EQ(log.cleared, 1);
  EXPECT_TRUE(log.metadata.empty() && log.playback.empty());

  // With an empty slot the command does nothing and leaves the slot empty.
  MediaControlsState empty;
  app::update_playback_state(empty, true, 1, 1);
  EXPECT_FALSE(*empty.slot.lock().guard);
}

TEST(UpdateNowPlaying, ErrorsOfTheControlsAreDroppedAndBothCallsStillMade) {
  ControlsLog log;
  MediaControlsState state;
  *state.slot.lock().guard = std::make_unique<RecordingControls>(log, /*fail=*/true);
  app::update_now_playing(state, "Dal", "Ákos", true);
  EXPECT_EQ(log.metadata.size(), 1u);
  EXPECT_EQ(log.playback.size(), 1u);
}

TEST(UpdateNowPlaying, EmptySlotOrBrokenLockIsASilentNoOp) {
  MediaControlsState empty;
  app::update_now_playing(empty, "Dal", "Ákos", true);
  EXPECT_FALSE(*empty.slot.lock().guard);

  ControlsLog log;
  MediaControlsState broken;
  *broken.slot.lock().guard = std::make_unique<RecordingControls>(log);
  // After break_lock, both commands return without reaching the controls.
  test_support::break_lock(broken.slot);
  app::update_now_playing(broken, "Dal", "Ákos", true);
  app::update_now_playing(broken, "Dal", "Ákos", false);
  EXPECT_TRUE(log.metadata.empty());
  EXPECT_TRUE(log.playback.empty());
}

TEST(UpdateDiscordPresence, PutsOneMessageWithTheFourValuesOnTheChannel) {
  auto channel = app::make_presence_channel();
  DiscordState state;
  *state.slot.lock().guard = channel.sender;
  app::update_discord_presence(state, "Dal", "Ákos", "https://cdn.test/c.png", true);
  app::update_discord_presence(state, "", "", "", false);

  auto first = channel.receiver.recv();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->title, "Dal");
  EXPECT_EQ(first->artist, "Ákos");
  EXPECT_EQ(first->cover, "https://cdn.test/c.png");
  EXPECT_TRUE(first->is_playing);
  auto second = channel.receiver.recv();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->title, "");
  EXPECT_FALSE(second->is_playing);
}

TEST(UpdateDiscordPresence, EmptySlotBrokenLockOrEndedWorkerChangeNothing) {
  DiscordState empty;
  app::update_discord_presence(empty, "Dal", "", "", true);
  EXPECT_FALSE(*empty.slot.lock().guard);

  auto channel = app::make_presence_channel();
  DiscordState broken;
  *broken.slot.lock().guard = channel.sender;
  test_support::break_lock(broken.slot);
  app::update_discord_presence(broken, "Dal", "", "", true);
  // The only message afterwards is the one sent past the broken state.
  ASSERT_TRUE(channel.sender.send(app::PresenceUpdate{"marker", "", "", false}));
  EXPECT_EQ(channel.receiver.recv()->title, "marker");

  DiscordState orphaned;
  {
    auto gone = app::make_presence_channel();
    *orphaned.slot.lock().guard = gone.sender;
  }  // the worker's end is gone
  // The send finds no receiver and is dropped without error, and the sender stays in the slot.
  app::update_discord_presence(orphaned, "Dal", "", "", true);
  EXPECT_TRUE(*orphaned.slot.lock().guard);
}

// The two states lock separately, so breaking the media lock does not stop the presence command.
TEST(CommandStates, ABrokenMediaLockLeavesThePresenceCommandWorking) {
  ControlsLog log;
  MediaControlsState media;
  *media.slot.lock().guard = std::make_unique<RecordingControls>(log);
  test_support::break_lock(media.slot);
  auto channel = app::make_presence_channel();
  DiscordState discord;
  *discord.slot.lock().guard = channel.sender;

  app::update_now_playing(media, "Dal", "", true);
  app::update_discord_presence(discord, "Dal", "", "", true);
  EXPECT_TRUE(log.metadata.empty());
  EXPECT_EQ(channel.receiver.recv()->title, "Dal");
}

}  // namespace

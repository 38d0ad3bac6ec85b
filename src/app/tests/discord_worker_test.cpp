// The presence worker against a Discord double on a Unix socket in a private runtime directory.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "app/discord/activity.h"
#include "app/discord/ipc_connection.h"
#include "app/discord/worker.h"
#include "build_settings.h"
#include "support/discord_double.h"

namespace {

namespace fs = std::filesystem;
using app::DiscordPresenceWorker;
using app::PresenceUpdate;
using app::discord::OrderedJson;
using test_support::DiscordDouble;
using test_support::DiscordDoubleOptions;
using test_support::ReceivedFrame;

std::string le_frame(std::uint32_t opcode, const std::string& payload) {
  std::string out;
  for (std::uint32_t v : {opcode, static_cast<std::uint32_t>(payload.size())})
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
  return out + payload;
}

class DiscordWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tavro-discord-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    runtime_dir_ = pattern;
    setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(runtime_dir_); }

  fs::path socket(int index) const { return runtime_dir_ / ("discord-ipc-" + std::to_string(index)); }

  static OrderedJson activity_of(const ReceivedFrame& frame) {
    return OrderedJson::parse(frame.payload)["args"]["activity"];
  }

  fs::path runtime_dir_;
  DiscordPresenceWorker worker_{settings::kDiscordAppId};
};

TEST_F(DiscordWorkerTest, HandshakeThenOneSetActivityFramePerUpdate) {
  DiscordDouble discord(socket(0));
  ASSERT_TRUE(discord.listening());
  worker_.handle(PresenceUpdate{"Dal", "Ákos", "", true});
  worker_.handle(PresenceUpdate{"Másik", "", "https://cdn.test/c.png", false});
  auto frames = discord.wait_for_frames(3);
  ASSERT_EQ(frames.size(), 3u);

  const std::string handshake = std::string(R"({"v":1,"client_id":")") + settings::kDiscordAppId + "\"}";
  EXPECT_EQ(frames[0].raw, le_frame(0, handshake));
  EXPECT_EQ(std::string(settings::kDiscordAppId).size(), 19u);

  for (const auto& frame : {frames[1], frames[2]}) {
    EXPECT_EQ(frame.opcode, 1u);
    EXPECT_EQ(frame.connection, 0);  // one connection for both updates
    OrderedJson payload = OrderedJson::parse(frame.payload);
    EXPECT_EQ(payload["cmd"], "SET_ACTIVITY");
    EXPECT_EQ(payload["args"]["pid"], static_cast<std::int64_t>(getpid()));
  }
  EXPECT_NE(OrderedJson::parse(frames[1].payload)["nonce"], OrderedJson::parse(frames[2].payload)["nonce"]);

  OrderedJson first = activity_of(frames[1]);
  EXPECT_EQ(first["details"], "Dal");
  EXPECT_EQ(first["state"], "Ákos \xE2\x80\x94 Lejátszás");
  EXPECT_EQ(first["assets"]["large_image"], "zarvik");
  EXPECT_TRUE(first.contains("timestamps"));

  OrderedJson second = activity_of(frames[2]);
  EXPECT_EQ(second["state"], "Szünet");
  EXPECT_EQ(second["assets"]["large_image"], "https://cdn.test/c.png");
  EXPECT_FALSE(second.contains("timestamps"));
}

TEST_F(DiscordWorkerTest, PlayingStartIsTheClockWhenTheUpdateIsHandled) {
  DiscordDouble discord(socket(0));
  std::int64_t before = app::discord::unix_seconds_now();
  worker_.handle(PresenceUpdate{"Dal", "Ákos", "", true});
  std::int64_t after = app::discord::unix_seconds_now();
  auto frames = discord.wait_for_frames(2);
  ASSERT_EQ(frames.size(), 2u);
  std::int64_t start = activity_of(frames[1])["timestamps"]["start"];
  EXPECT_GE(start, before);
  EXPECT_LE(start, after);
  EXPECT_FALSE(activity_of(frames[1])["timestamps"].contains("end"));
}

TEST_F(DiscordWorkerTest, UpdatesBeforeTheClientStartsAreLostAndTheNextOneConnects) {
  worker_.handle(PresenceUpdate{"Elveszett", "", "", true});
  EXPECT_FALSE(worker_.connected());

  DiscordDouble discord(socket(0));
  worker_.handle(PresenceUpdate{"Látszik", "", "", true});
  auto frames = discord.wait_for_frames(2);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].opcode, 0u);
  EXPECT_EQ(activity_of(frames[1])["details"], "Látszik");
}

TEST_F(DiscordWorkerTest, ARestartedClientLosesExactlyOneUpdateAndShowsTheNext) {
  {
    DiscordDouble before(socket(0));
    worker_.handle(PresenceUpdate{"Első", "", "", true});
    ASSERT_EQ(before.wait_for_frames(2).size(), 2u);
  }  // the client goes away
  DiscordDouble after(socket(0));
  worker_.handle(PresenceUpdate{"Elveszett", "", "", true});
  EXPECT_FALSE(worker_.connected());
  worker_.handle(PresenceUpdate{"Harmadik", "", "", true});

  auto frames = after.wait_for_frames(2);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].opcode, 0u);
  EXPECT_EQ(activity_of(frames[1])["details"], "Harmadik");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(after.frames().size(), 2u);
}

TEST_F(DiscordWorkerTest, TriesTheNumberedSocketsInOrderPastAStaleOne) {
  test_support::leave_stale_socket(socket(0));
  DiscordDouble third(socket(2));
  DiscordDouble fifth(socket(4));
  worker_.handle(PresenceUpdate{"Dal", "", "", false});
  EXPECT_EQ(third.wait_for_frames(2).size(), 2u);
  EXPECT_TRUE(fifth.frames().empty());
}

TEST_F(DiscordWorkerTest, AReplyThatIsNotJsonFailsTheConnectAndTheNextUpdateTriesAgain) {
  {
    DiscordDouble garbled(socket(0), DiscordDoubleOptions{DiscordDoubleOptions::Reply::NotJson, {}});
    worker_.handle(PresenceUpdate{"Elveszett", "", "", false});
    EXPECT_FALSE(worker_.connected());
    auto frames = garbled.wait_for_frames(1);
    ASSERT_EQ(frames.size(), 1u);  // the handshake only
    EXPECT_TRUE(garbled.wait_for_all_closed());
  }
  DiscordDouble good(socket(0));
  worker_.handle(PresenceUpdate{"Látszik", "", "", false});
  auto frames = good.wait_for_frames(2);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(activity_of(frames[1])["details"], "Látszik");
}

TEST(DiscordSocketPaths, FirstSetDirectoryWinsThenTmp) {
  struct Case {
    const char* xdg;
    const char* tmpdir;
    const char* tmp;
    const char* temp;
    const char* expected;
  };
  const Case cases[] = {
      {"/run/user/1000", "/var/tmp", "/a", "/b", "/run/user/1000/discord-ipc-0"},
      {nullptr, "/var/tmp", "/a", "/b", "/var/tmp/discord-ipc-0"},
      {"", nullptr, "/a", "/b", "/a/discord-ipc-0"},
      {nullptr, nullptr, nullptr, "/b", "/b/discord-ipc-0"},
      {nullptr, nullptr, nullptr, nullptr, "/tmp/discord-ipc-0"},
  };
  auto set = [](const char* name, const char* value) { value ? setenv(name, value, 1) : unsetenv(name); };
  for (const auto& c : cases) {
    set("XDG_RUNTIME_DIR", c.xdg);
    set("TMPDIR", c.tmpdir);
    set("TMP", c.tmp);
    set("TEMP", c.temp);
    auto paths = app::discord::discord_socket_paths();
    ASSERT_EQ(paths.size(), 10u);
    EXPECT_EQ(paths.front(), c.expected);
    EXPECT_EQ(paths.back().filename(), "discord-ipc-9");
  }
}

TEST_F(DiscordWorkerTest, WorkerLoopShowsUpdatesInOrderAndEndsWhenTheLastSenderGoes) {
  DiscordDouble discord(socket(0));
  auto channel = app::make_presence_channel();
  std::thread worker(app::run_discord_worker, std::move(channel.receiver));
  {
    app::PresenceSender sender = std::move(channel.sender);
    app::PresenceSender copy = sender;
    for (const char* title : {"Egy", "Kettő", "Három"}) EXPECT_TRUE(copy.send(PresenceUpdate{title, "", "", true}));
  }
  worker.join();  // returns once every sending end is gone and the queue is drained
  auto frames = discord.wait_for_frames(4);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(activity_of(frames[1])["details"], "Egy");
  EXPECT_EQ(activity_of(frames[2])["details"], "Kettő");
  EXPECT_EQ(activity_of(frames[3])["details"], "Három");
  EXPECT_TRUE(discord.wait_for_all_closed());
}

TEST_F(DiscordWorkerTest, StartedWorkerTakesUpdatesFromTheReturnedSender) {
  DiscordDouble discord(socket(0));
  app::PresenceSender sender = app::start_discord_worker();
  EXPECT_TRUE(sender.send(PresenceUpdate{"Dal", "Ákos", "", false}));
  auto frames = discord.wait_for_frames(2);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(activity_of(frames[1])["state"], "Ákos \xE2\x80\x94 Szünet");
}

}  // namespace

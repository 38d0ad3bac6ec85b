// The presence worker against a Discord double on a Unix socket in a private runtime directory.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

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

// Builds the expected wire form independently of encode_frame: the opcode and then the payload
// length, each as four bytes with the lowest first, then the payload. For example, opcode 0 with a
// 30-byte payload gives 00 00 00 00 1E 00 00 00 followed by the 30 bytes.
std::string le_frame(std::uint32_t opcode, const std::string& payload) {
  std::string out;
  for (std::uint32_t v : {opcode, static_cast<std::uint32_t>(payload.size())})
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
  return out + payload;
}

// Puts the four variables that say where sockets live back as they were.
class SocketEnvironment {
 public:
  // Records each variable's value or its absence, so the destructor can tell an unset variable
  // from one set to an empty string.
  SocketEnvironment() {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  ~SocketEnvironment() {
    // A variable that was absent at construction is removed rather than set to an empty string,
    // because an empty value and an unset one are separate cases for the socket search.
    for (const auto& [name, value] : saved_) value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  }

 private:
  static constexpr const char* kNames[] = {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

class DiscordWorkerTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in place and creates the directory; pointing XDG_RUNTIME_DIR at it
  // makes it the first base searched, so no real client socket can be reached.
  void SetUp() override {
    char pattern[] = "/tmp/tavro-discord-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    runtime_dir_ = pattern;
    setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
  }
  // Removes the directory together with every socket file left in it, stale ones included.
  void TearDown() override { fs::remove_all(runtime_dir_); }

  // Members are constructed before SetUp runs, so this captures the variables before SetUp
  // overwrites XDG_RUNTIME_DIR, and the original values come back when the fixture is destroyed.
  SocketEnvironment environment_;

  fs::path socket(int index) const { return runtime_dir_ / ("discord-ipc-" + std::to_string(index)); }

  static OrderedJson activity_of(const ReceivedFrame& frame) {
    return OrderedJson::parse(frame.payload)["args"]["activity"];
  }

  fs::path runtime_dir_;
  // Shared by most tests; the same app id must appear in the handshake frame.
  DiscordPresenceWorker worker_{settings::kDiscordAppId};
};

TEST_F(DiscordWorkerTest, HandshakeThenOneSetActivityFramePerUpdate) {
  DiscordDouble discord(socket(0));
  ASSERT_TRUE(discord.listening());
  worker_.handle(PresenceUpdate{"Dal", "Ákos", "", true});
  worker_.handle(PresenceUpdate{"Másik", "", "https://cdn.test/c.png", false});
  // Three frames are expected: one handshake and then one SET_ACTIVITY frame per update, because
  // the second update reuses the open connection.
  auto frames = discord.wait_for_frames(3);
  ASSERT_EQ(frames.size(), 3u);

  const std::string handshake = std::string(R"({"v":1,"client_id":")") + settings::kDiscordAppId + "\"}";
  // The handshake is opcode 0 carrying exactly this JSON, member order included, and it is
  // compared byte for byte with the raw frame.
  EXPECT_EQ(frames[0].raw, le_frame(0, handshake));
  EXPECT_EQ(std::string(settings::kDiscordAppId).size(), 19u);

  for (const auto& frame : {frames[1], frames[2]}) {
    EXPECT_EQ(frame.opcode, 1u);
    EXPECT_EQ(frame.connection, 0);  // one connection for both updates
    OrderedJson payload = OrderedJson::parse(frame.payload);
    EXPECT_EQ(payload["cmd"], "SET_ACTIVITY");
    EXPECT_EQ(payload["args"]["pid"], static_cast<std::int64_t>(getpid()));
  }
  // Each update carries its own nonce, even on the same connection.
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
  // Before and after bracket the handle call in whole seconds, so a start stamp between them shows
  // that the clock is read when the update is handled.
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
  // No socket exists yet, so the connect fails and this update is dropped, not queued; the next
  // handle call tries to connect again.
  worker_.handle(PresenceUpdate{"Elveszett", "", "", true});
  EXPECT_FALSE(worker_.connected());

  DiscordDouble discord(socket(0));
  worker_.handle(PresenceUpdate{"Látszik", "", "", true});
  auto frames = discord.wait_for_frames(2);
  ASSERT_EQ(frames.size(), 2u);
  // The new connection begins with a handshake, and the dropped title never appears among its
  // frames.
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
  // The previous client is gone, but the worker still holds its old connection; this update is
  // lost on it, and the worker ends up disconnected without retrying in the same call.
  worker_.handle(PresenceUpdate{"Elveszett", "", "", true});
  EXPECT_FALSE(worker_.connected());
  // Only this third update opens a connection to the new client.
  worker_.handle(PresenceUpdate{"Harmadik", "", "", true});

  auto frames = after.wait_for_frames(2);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].opcode, 0u);
  EXPECT_EQ(activity_of(frames[1])["details"], "Harmadik");
  // The pause gives any late or resent frame time to arrive, so a count still at two proves that
  // the lost update was not sent again.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(after.frames().size(), 2u);
}

TEST_F(DiscordWorkerTest, TriesTheNumberedSocketsInOrderPastAStaleOne) {
  // Socket 0 is a file with no listener and sockets 1 and 3 do not exist; the worker must pass
  // over 0 and 1, stop at 2 and never reach 4.
  test_support::leave_stale_socket(socket(0));
  DiscordDouble third(socket(2));
  DiscordDouble fifth(socket(4));
  worker_.handle(PresenceUpdate{"Dal", "", "", false});
  EXPECT_EQ(third.wait_for_frames(2).size(), 2u);
  EXPECT_TRUE(fifth.frames().empty());
}

TEST_F(DiscordWorkerTest, AReplyThatIsNotJsonFailsTheConnectAndTheNextUpdateTriesAgain) {
  {
    // The double answers the handshake with text that is not JSON; the worker must treat the
    // connect as failed and close its socket, which wait_for_all_closed observes.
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

// The folders searched, in order, for a set of environment values (each folder holds -0 to -9).
std::vector<std::string> searched_folders(const char* xdg, const char* tmpdir, const char* tmp, const char* temp) {
  // A null value unsets the variable, so a case can test absence; an empty string is set as empty,
  // and the third case shows that empty values are skipped like unset ones.
  auto set = [](const char* name, const char* value) { value ? setenv(name, value, 1) : unsetenv(name); };
  set("XDG_RUNTIME_DIR", xdg);
  set("TMPDIR", tmpdir);
  set("TMP", tmp);
  set("TEMP", temp);
  std::vector<std::string> folders;
  auto paths = app::discord::discord_socket_paths();
  // Paths come in runs of ten per folder, numbered 0 to 9, and the first of each run names the
  // folder. For example, with only /tmp as a base there are three folders and 30 paths.
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(paths[i].filename(), "discord-ipc-" + std::to_string(i % 10)) << paths[i];
    if (i % 10 == 0) folders.push_back(paths[i].parent_path().string());
  }
  return folders;
}

std::vector<std::string> with_sandboxes(std::initializer_list<const char*> bases) {
  std::vector<std::string> folders;
  for (std::string base : bases) {
    // Each base is followed by its Flatpak and then its Snap subfolder.
    for (const char* sub : {"", "/app/com.discordapp.Discord", "/snap.discord"}) folders.push_back(base + sub);
  }
  return folders;
}

TEST(DiscordSocketPaths, EverySetBaseThenTmpEachPlainThenFlatpakThenSnap) {
  SocketEnvironment environment;
  struct Case {
    const char* xdg;
    const char* tmpdir;
    const char* tmp;
    const char* temp;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"/run/user/1000", "/var/tmp", "/a", "/b", with_sandboxes({"/run/user/1000", "/var/tmp", "/a", "/b", "/tmp"})},
      {nullptr, "/var/tmp", nullptr, nullptr, with_sandboxes({"/var/tmp", "/tmp"})},
      {"", nullptr, "/a", "", with_sandboxes({"/a", "/tmp"})},
      {nullptr, nullptr, nullptr, nullptr, with_sandboxes({"/tmp"})},
      // The same directory twice, however written, is searched once.
      {"/run/user/1000/", "/tmp", "/run/user/1000", "/tmp/", with_sandboxes({"/run/user/1000", "/tmp"})},
  };
  // /tmp is appended last even when no variable names it; in the last case, trailing slashes do
  // not create duplicates, and a /tmp already given is not searched again at the end.
  for (const auto& c : cases) EXPECT_EQ(searched_folders(c.xdg, c.tmpdir, c.tmp, c.temp), c.expected);
}

// Each listening socket with the others that a connect must pass over first.
TEST_F(DiscordWorkerTest, FindsFlatpakAndSnapClientsAndClientsUnderALaterBase) {
  // The later base lives inside the private directory, so teardown removes it; TMP and TEMP are
  // unset so that the real directories cannot be searched.
  fs::path tmpdir = runtime_dir_ / "tmpdir";
  fs::create_directories(tmpdir);
  setenv("TMPDIR", tmpdir.c_str(), 1);
  unsetenv("TMP");
  unsetenv("TEMP");
  const fs::path places[] = {
      runtime_dir_ / "app/com.discordapp.Discord/discord-ipc-0",
      runtime_dir_ / "snap.discord/discord-ipc-3",
      tmpdir / "discord-ipc-1",
      tmpdir / "app/com.discordapp.Discord/discord-ipc-9",
  };
  for (const auto& place : places) {
    fs::create_directories(place.parent_path());
    DiscordDouble discord(place);
    ASSERT_TRUE(discord.listening()) << place;
    // A fresh worker for each place, so that every socket is found by a first connect and not by a
    // reconnect after the previous double has gone.
    DiscordPresenceWorker worker(settings::kDiscordAppId);
    worker.handle(PresenceUpdate{"Dal", "", "", false});
    EXPECT_TRUE(worker.connected()) << place;
    EXPECT_EQ(discord.wait_for_frames(2).size(), 2u) << place;
  }
}

TEST_F(DiscordWorkerTest, AnEarlierFolderWinsOverALaterOneWhateverTheNumbers) {
  fs::path tmpdir = runtime_dir_ / "tmpdir";
  setenv("TMPDIR", tmpdir.c_str(), 1);
  for (const char* sub : {"app/com.discordapp.Discord", "snap.discord", "tmpdir"})
    fs::create_directories(runtime_dir_ / sub);
  test_support::leave_stale_socket(socket(0));
  // Socket 7 in the first folder is found after the stale 0 and the missing 1 to 6, ahead of every
  // socket numbered 0 in a later folder, so the search goes folder by folder.
  DiscordDouble plain(socket(7));
  DiscordDouble flatpak(runtime_dir_ / "app/com.discordapp.Discord/discord-ipc-0");
  DiscordDouble snap(runtime_dir_ / "snap.discord/discord-ipc-0");
  DiscordDouble later_base(tmpdir / "discord-ipc-0");
  worker_.handle(PresenceUpdate{"Dal", "", "", false});
  EXPECT_EQ(plain.wait_for_frames(2).size(), 2u);
  for (DiscordDouble* other : {&flatpak, &snap, &later_base}) EXPECT_TRUE(other->frames().empty());
}

TEST_F(DiscordWorkerTest, WorkerLoopShowsUpdatesInOrderAndEndsWhenTheLastSenderGoes) {
  DiscordDouble discord(socket(0));
  auto channel = app::make_presence_channel();
  // run_discord_worker takes the receiving end and runs its loop on this thread until the channel
  // closes.
  std::thread worker(app::run_discord_worker, std::move(channel.receiver));
  {
    app::PresenceSender sender = std::move(channel.sender);
    // The copy makes two senders, and the loop may end only after both are destroyed at the
    // closing brace.
    app::PresenceSender copy = sender;
    for (const char* title : {"Egy", "Kettő", "Három"}) EXPECT_TRUE(copy.send(PresenceUpdate{title, "", "", true}));
  }
  worker.join();  // returns once every sending end is gone and the queue is drained
  auto frames = discord.wait_for_frames(4);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(activity_of(frames[1])["details"], "Egy");
  EXPECT_EQ(activity_of(frames[2])["details"], "Kettő");
  EXPECT_EQ(activity_of(frames[3])["details"], "Három");
  // Once the loop has ended, the worker's connection to the client is closed.
  EXPECT_TRUE(discord.wait_for_all_closed());
}

TEST_F(DiscordWorkerTest, StartedWorkerTakesUpdatesFromTheReturnedSender) {
  DiscordDouble discord(socket(0));
  // start_discord_worker starts the worker itself; the returned sender is the only handle the test
  // keeps.
  app::PresenceSender sender = app::start_discord_worker();
  EXPECT_TRUE(sender.send(PresenceUpdate{"Dal", "Ákos", "", false}));
  auto frames = discord.wait_for_frames(2);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(activity_of(frames[1])["state"], "Ákos \xE2\x80\x94 Szünet");
}

}  // namespace

#pragma once
// Stands in for the Discord desktop client: listens on its Unix socket, answers the handshake
// with a READY frame as the client does, and records every frame it receives.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

struct ReceivedFrame {
  int connection = 0;  // 0 for the first connection this double accepted, then 1, ...
  std::uint32_t opcode = 0;
  std::string raw;  // header and payload as they arrived
  std::string payload;
};

struct DiscordDoubleOptions {
  enum class Reply { Ready, NotJson, None };
  Reply reply = Reply::Ready;
  std::chrono::microseconds read_delay{0};  // pause before each frame is read
};

class DiscordDouble {
 public:
  DiscordDouble(std::filesystem::path socket_path, DiscordDoubleOptions options = {});
  ~DiscordDouble();  // closes every connection and removes the socket
  DiscordDouble(const DiscordDouble&) = delete;
  DiscordDouble& operator=(const DiscordDouble&) = delete;

  bool listening() const { return listen_fd_ >= 0; }
  // Waits until at least `count` frames have arrived (or the timeout passed); returns all so far.
  std::vector<ReceivedFrame> wait_for_frames(std::size_t count,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::vector<ReceivedFrame> frames();
  // Waits until every accepted connection has been closed by the other side.
  bool wait_for_all_closed(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  void serve();

  std::filesystem::path path_;
  DiscordDoubleOptions options_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ReceivedFrame> frames_;
  int accepted_ = 0;
  int open_ = 0;
};

// Binds a socket at `path` and closes it again, leaving a file nobody listens on.
void leave_stale_socket(const std::filesystem::path& path);

}  // namespace test_support

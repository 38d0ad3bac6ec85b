#pragma once
// A connection to the local Discord client over its Unix socket.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/discord/ipc_frame.h"
#include "shell/core/result.h"

namespace app::discord {

// Where the client listens, in the order to try.
std::vector<std::filesystem::path> discord_socket_paths();

class DiscordConnection {
 public:
  // Opens the first socket that accepts, sends the handshake and reads the one reply frame.
  static shell::Result<DiscordConnection> connect(const std::string& app_id);

  DiscordConnection(DiscordConnection&& other) noexcept;
  DiscordConnection& operator=(DiscordConnection&& other) noexcept;
  DiscordConnection(const DiscordConnection&) = delete;
  DiscordConnection& operator=(const DiscordConnection&) = delete;
  ~DiscordConnection();

  // Fails when the client has hung up, even where the kernel would still take the bytes.
  shell::Result<void> send_frame(Opcode opcode, std::string_view payload);

 private:
  explicit DiscordConnection(int fd) : fd_(fd) {}
  shell::Result<void> read_reply();
  int fd_ = -1;
};

}  // namespace app::discord

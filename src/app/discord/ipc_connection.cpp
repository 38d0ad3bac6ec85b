#include "app/discord/ipc_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "app/discord/activity.h"
#include "shell/core/json.h"

namespace app::discord {
namespace {

constexpr int kSocketCount = 10;
// The client's reply to the handshake is a few kilobytes; anything far larger is not it.
constexpr std::uint32_t kMaxReplyBytes = 1 << 20;
// A client that accepts but never answers must not hold the worker for good.
constexpr int kReplyTimeoutSeconds = 5;

shell::Error errno_error(const std::string& what) {
  return shell::make_error(shell::errno_kind(errno), what + ": " + std::strerror(errno));
}

int open_socket(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof(address.sun_path)) return -1;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);

  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

shell::Result<void> read_exactly(int fd, void* buffer, std::size_t size) {
  auto* at = static_cast<char*>(buffer);
  while (size > 0) {
    ssize_t got = recv(fd, at, size, 0);
    if (got == 0) return shell::make_error(shell::ErrorKind::io, "the Discord client closed the connection");
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno_error("reading from the Discord client");
    }
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace

// The client makes its sockets in the first of $XDG_RUNTIME_DIR, $TMPDIR, $TMP and $TEMP
// that is set in its own environment (else /tmp), which need not be ours; a Flatpak or Snap
// client sits in its sandbox's folder under that directory. So every base that is set, then
// /tmp, each plain, then Flatpak, then Snap, numbers 0 to 9 in each.
std::vector<std::filesystem::path> discord_socket_paths() {
  std::vector<std::filesystem::path> bases;
  auto add_base = [&bases](std::filesystem::path base) {
    base = base.lexically_normal();
    if (!base.has_filename() && base != base.root_path()) base = base.parent_path();  // "/run/user/1000/"
    if (std::find(bases.begin(), bases.end(), base) == bases.end()) bases.push_back(std::move(base));
  };
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
    const char* value = std::getenv(name);
    if (value && *value) add_base(value);
  }
  add_base("/tmp");

  std::vector<std::filesystem::path> paths;
  for (const auto& base : bases) {
    for (const auto& folder : {base, base / "app/com.discordapp.Discord", base / "snap.discord"}) {
      for (int i = 0; i < kSocketCount; ++i) paths.push_back(folder / ("discord-ipc-" + std::to_string(i)));
    }
  }
  return paths;
}

shell::Result<DiscordConnection> DiscordConnection::connect(const std::string& app_id) {
  int fd = -1;
  for (const auto& path : discord_socket_paths()) {
    fd = open_socket(path);
    if (fd >= 0) break;
  }
  if (fd < 0) return shell::make_error(shell::ErrorKind::not_found, "no Discord client is listening");

  DiscordConnection connection(fd);
  if (auto sent = connection.send_frame(Opcode::Handshake, handshake_payload(app_id)); !sent) return sent.error();
  if (auto replied = connection.read_reply(); !replied) return replied.error();
  return connection;
}

DiscordConnection::DiscordConnection(DiscordConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

DiscordConnection& DiscordConnection::operator=(DiscordConnection&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

DiscordConnection::~DiscordConnection() {
  if (fd_ >= 0) close(fd_);
}

shell::Result<void> DiscordConnection::read_reply() {
  timeval timeout{kReplyTimeoutSeconds, 0};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));

  unsigned char header_bytes[kFrameHeaderSize];
  if (auto read = read_exactly(fd_, header_bytes, sizeof(header_bytes)); !read) return read;
  FrameHeader header = decode_frame_header(header_bytes);
  if (header.length > kMaxReplyBytes)
    return shell::make_error(shell::ErrorKind::io, "the Discord client's reply is too large");
  std::string body(header.length, '\0');
  if (auto read = read_exactly(fd_, body.data(), body.size()); !read) return read;
  // accept() also refuses text that is not UTF-8.
  if (!shell::Json::accept(body))
    return shell::make_error(shell::ErrorKind::io, "the Discord client's reply is not JSON");
  return {};
}

shell::Result<void> DiscordConnection::send_frame(Opcode opcode, std::string_view payload) {
  // A closed peer's socket may still take one write into its buffer; that update would be
  // lost silently, so a hang-up counts as a failed send.
  pollfd state{fd_, POLLOUT | POLLRDHUP, 0};
  while (poll(&state, 1, 0) < 0) {
    if (errno != EINTR) return errno_error("checking the Discord connection");
  }
  if (state.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))
    return shell::make_error(shell::ErrorKind::io, "the Discord client closed the connection");

  const std::string frame = encode_frame(opcode, payload);
  std::size_t sent = 0;
  while (sent < frame.size()) {
    // MSG_NOSIGNAL: a peer that goes away must not take the process with it (SIGPIPE).
    ssize_t n = send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error("writing to the Discord client");
    }
    sent += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace app::discord

#include "support/discord_double.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>

namespace test_support {
namespace {

// `address` is value-initialised and at most size-1 bytes are copied, so an overlong path is cut
// short but the last byte stays zero and the path stays terminated.
sockaddr_un address_of(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  return address;
}

// Example: opcode 1 with a 5-byte payload gives the bytes 01 00 00 00 05 00 00 00 followed by the
// payload.
std::string frame(std::uint32_t opcode, const std::string& payload) {
  std::string out;
  for (std::uint32_t v : {opcode, static_cast<std::uint32_t>(payload.size())})
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
  return out + payload;
}

// Reads the four bytes at `at` least significant first: bytes 05 00 00 00 give 5. The caller must
// have at least `at + 4` bytes.
std::uint32_t le32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

}  // namespace

DiscordDouble::DiscordDouble(std::filesystem::path socket_path, DiscordDoubleOptions options)
    : path_(std::move(socket_path)), options_(options) {
  // Removes a leftover file at the path, which would otherwise make bind fail.
  std::filesystem::remove(path_);
  listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = address_of(path_);
  // On any failure `listen_fd_` becomes -1, so listening() reports false and no thread is started;
  // the destructor then has nothing to join.
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listen_fd_, 8) != 0 ||
      pipe(wake_) != 0) {
    close(listen_fd_);
    listen_fd_ = -1;
    return;
  }
  // Starts the thread last, once the listening socket and both pipe ends exist.
  thread_ = std::thread([this] { serve(); });
}

DiscordDouble::~DiscordDouble() {
  if (thread_.joinable()) {
    // One byte makes the wake end readable, so the thread's poll returns and its loop ends.
    char byte = 0;
    (void)!write(wake_[1], &byte, 1);
    thread_.join();
  }
  // Descriptors still at -1 from a failed constructor are skipped.
  for (int fd : {listen_fd_, wake_[0], wake_[1]})
    if (fd >= 0) close(fd);
  std::filesystem::remove(path_);
}

void DiscordDouble::serve() {
  // `index` is the connection's accept order, and `pending` holds bytes that do not yet form a
  // whole frame.
  struct Peer {
    int index;
    std::string pending;
  };
  std::map<int, Peer> peers;
  bool running = true;
  while (running) {
    // Rebuilt on each pass because connections come and go; entries 0 and 1 are fixed and
    // connections start at index 2.
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    for (auto& [fd, peer] : peers) fds.push_back({fd, POLLIN, 0});
    // A failed poll, for example one interrupted by a signal, is simply retried; a timeout of -1
    // blocks until something is ready.
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    // After a wake-up the rest of this pass still runs, but the connection loop below stops at
    // once because it checks `running`.
    if (fds[0].revents) running = false;
    if (fds[1].revents & POLLIN) {
      int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        std::lock_guard lock(mutex_);
        // `accepted_` numbers the connections, and `open_` counts the live ones for
        // wait_for_all_closed.
        peers[fd] = Peer{accepted_++, {}};
        ++open_;
        changed_.notify_all();
      }
    }
    for (std::size_t i = 2; i < fds.size() && running; ++i) {
      if (!fds[i].revents) continue;
      int fd = fds[i].fd;
      Peer& peer = peers[fd];
      // Sleeps before every read, not once per frame, so that a client sees a slow reader.
      if (options_.read_delay.count() > 0) std::this_thread::sleep_for(options_.read_delay);
      char buffer[65536];
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      // Zero means the peer closed, and a negative value means an error; either way the connection
      // is dropped. Erasing it here is allowed because the loop walks `fds`, not the map.
      if (n <= 0) {
        close(fd);
        peers.erase(fd);
        std::lock_guard lock(mutex_);
        --open_;
        changed_.notify_all();
        continue;
      }
      peer.pending.append(buffer, static_cast<std::size_t>(n));
      // Takes out every complete frame. With 13 pending bytes whose header says 5, one 13-byte
      // frame is removed and `pending` becomes empty; a partial tail waits for the next recv.
      while (peer.pending.size() >= 8 && peer.pending.size() >= 8 + le32(peer.pending, 4)) {
        std::size_t size = 8 + le32(peer.pending, 4);
        ReceivedFrame received{peer.index, le32(peer.pending, 0), peer.pending.substr(0, size),
                               peer.pending.substr(8, size - 8)};
        peer.pending.erase(0, size);
        // Only the handshake is answered, always with opcode 1; NotJson sends a payload that is
        // not JSON, and None sends nothing.
        if (received.opcode == 0) {
          std::string reply;
          switch (options_.reply) {
            case DiscordDoubleOptions::Reply::Ready:
              reply = frame(1, R"({"cmd":"DISPATCH","data":{"v":1,"config":{"cdn_host":"cdn.discordapp.com"},)"
                               R"("user":{"id":"1","username":"tester"}},"evt":"READY","nonce":null})");
              break;
            case DiscordDoubleOptions::Reply::NotJson:
              reply = frame(1, "\xff\xfe not json");
              break;
            case DiscordDoubleOptions::Reply::None:
              break;
          }
          // MSG_NOSIGNAL stops a peer that has already closed from raising SIGPIPE in the test
          // process.
          if (!reply.empty()) (void)!send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
        // A handshake is recorded only after its reply was sent, so a waiter that sees it can
        // count on the reply already being out.
        std::lock_guard lock(mutex_);
        frames_.push_back(std::move(received));
        changed_.notify_all();
      }
    }
  }
  // Closes the connections still open at shutdown without lowering `open_`.
  for (auto& [fd, peer] : peers) close(fd);
}

std::vector<ReceivedFrame> DiscordDouble::wait_for_frames(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // After a timeout it returns whatever has arrived, possibly fewer than `count`, so callers check
  // the size.
  changed_.wait_for(lock, timeout, [&] { return frames_.size() >= count; });
  return frames_;
}

std::vector<ReceivedFrame> DiscordDouble::frames() {
  std::lock_guard lock(mutex_);
  return frames_;
}

bool DiscordDouble::wait_for_all_closed(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Requires at least one accepted connection, so it returns false when nobody connected before
  // the timeout.
  return changed_.wait_for(lock, timeout, [&] { return accepted_ > 0 && open_ == 0; });
}

// bind creates the socket file and close does not unlink it, so a client that connects there is
// refused. The bind result is ignored.
void leave_stale_socket(const std::filesystem::path& path) {
  std::filesystem::remove(path);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = address_of(path);
  (void)!bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  close(fd);
}

}  // namespace test_support

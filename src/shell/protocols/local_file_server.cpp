/*
 * Runs one epoll thread that accepts loopback connections from the same effective user, cuts
 * request heads out of what arrives and streams each answer from local_file::answer: its head with
 * send, then the file body with sendfile. start() draws the secret, binds an ephemeral port and
 * registers the listening socket and an eventfd before it launches the thread. Destroying the
 * server writes the eventfd, joins the thread and only then closes everything. A connection
 * alternates between waiting for a request, bounded by request_timeout, and sending an answer,
 * bounded by send_timeout without progress; the earliest deadline sets how long epoll_wait sleeps.
 */
#include "shell/protocols/local_file_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <vector>

#include "shell/protocols/local_file_http.h"
#include "shell/protocols/peer_owner.h"

namespace shell {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kSendPiece = 1 << 20;

// Fills 32 bytes from getrandom, retrying after an interruption or a short read, and spells each
// byte as two lowercase hex digits, so the secret is always 64 characters; byte 0xa7 becomes "a7".
Result<std::string> random_secret() {
  unsigned char bytes[32];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return make_error(ErrorKind::io, "no random bytes for the local-file secret");
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

struct Connection {
  int fd = -1;
  std::uint32_t serial = 0;  // tells a reused descriptor number from the one it replaced
  std::string received;
  bool peer_done = false;  // the peer will send nothing more
  // The answer being sent: `head` from `head_sent`, then `left` bytes of `file` from `offset`.
  std::string head;
  std::size_t head_sent = 0;
  int file = -1;
  off_t offset = 0;
  std::uint64_t left = 0;
  bool keep_alive = true;
  // True from the moment an answer is built until its last byte is sent; make_room never evicts
  // such a connection.
  bool sending = false;
  Clock::time_point deadline;
  Clock::time_point waiting_since;  // when it began to wait for its next request
};

}  // namespace

struct LocalFileServer::Impl {
  // Held by reference, so the PathScope given to start() must outlive the server.
  const PathScope& scope;
  LocalFileLimits limits;
  std::string secret;
  int listen_fd = -1;
  int wake_fd = -1;
  int epoll_fd = -1;
  std::uint16_t port = 0;
  uid_t own_user = ::geteuid();
  std::thread loop;
  std::unordered_map<int, Connection> connections;  // only the loop thread touches it
  // Starts at 1, so no connection shares serial 0 with the listening socket and the eventfd.
  std::uint32_t next_serial = 1;

  Impl(const PathScope& s, LocalFileLimits l, std::string key) : scope(s), limits(l), secret(std::move(key)) {}

  // Wakes the loop through the eventfd and joins it before closing connections, since only the
  // loop thread may touch them; the thread is not joinable if start() failed before launching it.
  ~Impl() {
    if (loop.joinable()) {
      std::uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(wake_fd, &one, sizeof one);
      loop.join();
    }
    for (auto& [fd, c] : connections) {
      if (c.file >= 0) ::close(c.file);
      ::close(fd);
    }
    for (int fd : {listen_fd, wake_fd, epoll_fd}) {
      if (fd >= 0) ::close(fd);
    }
  }

  void run() {
    epoll_event events[64];
    for (;;) {
      int ready = ::epoll_wait(epoll_fd, events, 64, wait_ms());
      if (ready < 0 && errno != EINTR) return;
      for (int i = 0; i < ready; ++i) {
        int fd = static_cast<int>(events[i].data.u64 & 0xffffffffu);
        auto serial = static_cast<std::uint32_t>(events[i].data.u64 >> 32);
        if (fd == wake_fd) return;
        if (fd == listen_fd) {
          accept_all();
          continue;
        }
        auto it = connections.find(fd);
        // A connection dropped earlier in this batch, or replaced by a newer one on the same
        // descriptor number, leaves stale events whose serial no longer matches; they are ignored.
        if (it == connections.end() || it->second.serial != serial) continue;
        Connection& c = it->second;
        bool alive = true;
        if (events[i].events & EPOLLERR) {
          alive = false;
        } else if (c.sending) {
          // A sending connection acts only once writable or hung up; after its answer completes,
          // serve() takes any request already buffered behind it.
          alive = (events[i].events & (EPOLLOUT | EPOLLHUP)) ? send_more(c) && serve(c) : true;
        } else {
          alive = receive(c) && serve(c);
        }
        if (!alive) drop(fd);
      }
      expire();
    }
  }

  // Sleeps until the earliest deadline, plus one millisecond so truncation does not wake it just
  // before: a deadline 250.6 ms away gives 250 and waits 251. A past deadline gives 0, and an
  // empty map blocks until a connection or the wake arrives. No wait exceeds one minute.
  int wait_ms() const {
    if (connections.empty()) return -1;
    Clock::time_point first = Clock::time_point::max();
    for (const auto& [fd, c] : connections) first = std::min(first, c.deadline);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(first - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(ms + 1, 0, 60'000));
  }

  void expire() {
    Clock::time_point now = Clock::now();
    std::vector<int> late;
    for (const auto& [fd, c] : connections) {
      if (c.deadline <= now) late.push_back(fd);
    }
    for (int fd : late) drop(fd);
  }

  void accept_all() {
    for (;;) {
      int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        // Out of descriptors: give up the longest wait so the next try can get in.
        if (errno == EMFILE || errno == ENFILE) make_room();
        return;
      }
      // Another user's program gets nothing here, whatever it knows.
      auto owner = loopback_peer_owner(fd);
      if (!owner || owner.value() != own_user) {
        ::close(fd);
        continue;
      }
      // At the limit an idle connection is evicted; when every connection is sending, the newcomer
      // is refused instead.
      if (connections.size() >= limits.max_connections && !make_room()) {
        ::close(fd);
        continue;
      }
      Connection& c = connections[fd];
      c.fd = fd;
      c.serial = next_serial++;
      c.waiting_since = Clock::now();
      c.deadline = c.waiting_since + limits.request_timeout;
      epoll_event event = watched(c, EPOLLIN | EPOLLRDHUP);
      if (::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &event) != 0) drop(fd);
    }
  }

  // Closes the connection that has waited longest for a request; false when every one is
  // busy sending.
  bool make_room() {
    int oldest = -1;
    Clock::time_point since = Clock::time_point::max();
    for (const auto& [fd, c] : connections) {
      if (!c.sending && c.waiting_since < since) {
        since = c.waiting_since;
        oldest = fd;
      }
    }
    if (oldest < 0) return false;
    drop(oldest);
    return true;
  }

  void drop(int fd) {
    auto it = connections.find(fd);
    if (it == connections.end()) return;
    if (it->second.file >= 0) ::close(it->second.file);
    ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    connections.erase(it);
  }

  // Reads what has arrived; false when the connection is to be closed.
  bool receive(Connection& c) {
    char chunk[8192];
    for (;;) {
      ssize_t got = ::recv(c.fd, chunk, sizeof chunk, 0);
      if (got > 0) {
        c.received.append(chunk, static_cast<std::size_t>(got));
        // Enough to decide on; the rest waits in the socket until this is answered.
        if (c.received.size() > local_file::kMaxHeaderBytes) return true;
        continue;
      }
      // End of input still returns true, so serve() can answer a complete head already buffered;
      // serve() closes the connection once no whole head remains.
      if (got == 0) {
        c.peer_done = true;
        return true;
      }
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
  }

  // Answers the requests that have arrived whole, one at a time; false when the connection
  // is to be closed.
  bool serve(Connection& c) {
    while (!c.sending) {
      // Example: received "GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b" answers /a, keeps "GET /b"
      // and waits for the rest of its head.
      std::size_t head_end = c.received.find("\r\n\r\n");
      if (head_end == std::string::npos) {
        if (c.received.size() > local_file::kMaxHeaderBytes) return false;
        return !c.peer_done;
      }
      auto request = local_file::parse_request(std::string_view(c.received).substr(0, head_end));
      // Removes the head and its 4-byte blank line before answering, so the next pipelined request
      // starts the buffer.
      c.received.erase(0, head_end + 4);
      local_file::Answer answer = local_file::answer(request, secret, scope);
      c.head = std::move(answer.head);
      c.head_sent = 0;
      c.file = answer.file;
      c.offset = static_cast<off_t>(answer.offset);
      c.left = answer.length;
      c.keep_alive = answer.keep_alive;
      c.sending = true;
      c.deadline = Clock::now() + limits.send_timeout;
      // A send that must wait leaves sending true and ends the loop; a completed one lets the next
      // buffered request be served.
      if (!send_more(c)) return false;
    }
    return true;
  }

  // Sends as much of the answer as the socket takes; false on a failure, or when the answer
  // is complete and the connection is not kept.
  bool send_more(Connection& c) {
    bool progressed = false;
    while (c.head_sent < c.head.size()) {
      ssize_t sent = ::send(c.fd, c.head.data() + c.head_sent, c.head.size() - c.head_sent, MSG_NOSIGNAL);
      if (sent < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return wait_to_send(c, progressed);
        return false;
      }
      c.head_sent += static_cast<std::size_t>(sent);
      progressed = true;
    }
    while (c.left > 0) {
      // sendfile advances c.offset itself and takes at most kSendPiece (1 MiB) per call, so a
      // large file goes out in turns of that size.
      ssize_t sent = ::sendfile(c.fd, c.file, &c.offset, std::min<std::uint64_t>(c.left, kSendPiece));
      if (sent < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return wait_to_send(c, progressed);
        return false;
      }
      if (sent == 0) return false;  // the file shrank under us
      c.left -= static_cast<std::uint64_t>(sent);
      progressed = true;
    }
    // The answer is done and its file is closed; a connection that is not kept alive is then
    // closed by the caller through the false return.
    if (c.file >= 0) ::close(c.file);
    c.file = -1;
    c.head.clear();
    c.sending = false;
    if (!c.keep_alive) return false;
    c.waiting_since = Clock::now();
    c.deadline = c.waiting_since + limits.request_timeout;
    return watch(c, EPOLLIN | EPOLLRDHUP);
  }

  bool wait_to_send(Connection& c, bool progressed) {
    // Only progress pushes the deadline back, so send_timeout bounds time with no byte going out,
    // not the whole transfer.
    if (progressed) c.deadline = Clock::now() + limits.send_timeout;
    return watch(c, EPOLLOUT);
  }

  static epoll_event watched(const Connection& c, std::uint32_t what) {
    epoll_event event{};
    event.events = what;
    // Packs the serial above the descriptor: fd 7 with serial 3 gives 0x0000000300000007, which
    // run() unpacks.
    event.data.u64 = static_cast<std::uint64_t>(c.serial) << 32 | static_cast<std::uint32_t>(c.fd);
    return event;
  }

  bool watch(Connection& c, std::uint32_t what) {
    epoll_event event = watched(c, what);
    return ::epoll_ctl(epoll_fd, EPOLL_CTL_MOD, c.fd, &event) == 0;
  }
};

namespace {

Result<int> bind_loopback(std::uint16_t& bound) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return make_error(ErrorKind::io, "cannot create the local-file socket");
  // Lets the port be bound again at once after this run, by whichever program gets it.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    int err = errno;
    ::close(fd);
    return make_error(ErrorKind::io, std::string("cannot bind 127.0.0.1: ") + std::strerror(err));
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  bound = ntohs(address.sin_port);
  return fd;
}

}  // namespace

LocalFileServer::LocalFileServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LocalFileServer::~LocalFileServer() = default;

// Any failure returns an error and destroys impl, which closes whatever descriptors were already
// opened; the thread is started last.
Result<std::unique_ptr<LocalFileServer>> LocalFileServer::start(const PathScope& scope, LocalFileLimits limits) {
  auto secret = random_secret();
  if (!secret) return secret.error();
  auto impl = std::make_unique<Impl>(scope, limits, std::move(secret.value()));
  auto fd = bind_loopback(impl->port);
  if (!fd) return fd.error();
  impl->listen_fd = fd.value();
  impl->wake_fd = ::eventfd(0, EFD_CLOEXEC);
  impl->epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
  if (impl->wake_fd < 0 || impl->epoll_fd < 0)
    return make_error(ErrorKind::io, "cannot set up the local-file server's loop");
  for (int watched : {impl->listen_fd, impl->wake_fd}) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = static_cast<std::uint32_t>(watched);
    if (::epoll_ctl(impl->epoll_fd, EPOLL_CTL_ADD, watched, &event) != 0)
      return make_error(ErrorKind::io, "cannot set up the local-file server's loop");
  }
  Impl* raw = impl.get();
  // The thread keeps a raw pointer; Impl's destructor joins it before Impl is freed.
  impl->loop = std::thread([raw] { raw->run(); });
  return std::unique_ptr<LocalFileServer>(new LocalFileServer(std::move(impl)));
}

std::uint16_t LocalFileServer::port() const { return impl_->port; }
const std::string& LocalFileServer::secret() const { return impl_->secret; }
std::string LocalFileServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/" + impl_->secret + "/";
}

}  // namespace shell

/*
 * Runs one epoll thread that accepts local connections, collects each request head (and a body of
 * up to prebuffer_body bytes) in the connection's buffer, and only then moves the connection out
 * of conns_ into one of three worker pools, chosen by the classifier. A worker answers the request
 * through run_request_ over a ConnectionStream, then queues the connection on returned_ under
 * returned_mutex_ and signals wake_fd_. The loop thread then takes it back and re-registers it
 * with epoll, where it either parses the next pipelined head, lingers or closes. working_ counts
 * connections held by workers, so the connection cap covers both sides. A sweep every 250 ms
 * refuses or closes connections whose deadline has passed.
 */
#include "http/connection_loop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "http/local_peer.h"
#include "util/thread_priority.h"

namespace tavro::backend {
namespace {

// The epoll_wait timeout, so deadlines are checked at least this often with no traffic; it is also
// the one short grace a 408 refusal gets before closing.
constexpr int kSweepMs = 250;
constexpr size_t kReadChunk = 16 * 1024;

// Any family other than AF_INET6 is read as IPv4; the port comes out in host byte order.
void address_of(const sockaddr_storage& addr, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(addr);
    inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
    port = ntohs(a.sin6_port);
  } else {
    const auto& a = reinterpret_cast<const sockaddr_in&>(addr);
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    port = ntohs(a.sin_port);
  }
  ip = text;
}

// grant: the page origin these answers may be read by, or empty.
std::string status_answer(int status, const char* reason, const std::string& body, const std::string& grant = "") {
  // Every answer built here ends with Connection: close, and the CORS header appears only for a
  // non-empty grant. Vary: Origin is sent either way, because whether the header appears depends
  // on the request's Origin.
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" +
         (grant.empty() ? "" : "Access-Control-Allow-Origin: " + grant + "\r\n") +
         "Vary: Origin\r\nContent-Type: application/json; charset=utf-8"
         "\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The message goes into the JSON without escaping, so callers pass literals free of quotes and
// backslashes.
std::string status_body(int status, const char* message) {
  return std::string("{\"message\":\"") + message + "\",\"status\":" + std::to_string(status) + "}";
}

// The hosted auth service's answer to too many requests, which its client library reads.
std::string busy_answer(const std::string& grant) {
  // The same code and text are given under both key spellings.
  return status_answer(429, "Too Many Requests",
                       "{\"code\":\"over_request_rate_limit\",\"error_code\":\"over_request_rate_limit\","
                       "\"msg\":\"Request rate limit reached\",\"message\":\"Request rate limit reached\"}",
                       grant);
}

}  // namespace

// Both eventfds are non-blocking, so draining them stops at empty instead of waiting. A failed
// create leaves a descriptor at -1, which run() checks before serving.
ConnectionLoop::ConnectionLoop(Settings settings, Classifier classify, Runner run_request)
    : settings_(settings), classify_(std::move(classify)), run_request_(std::move(run_request)) {
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  stop_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  max_connections_ = settings_.max_connections;
  if (max_connections_ == 0) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // Room for the database, objects being read and written, and the workers' own files.
    const rlim_t reserve = 64 + 2 * (settings_.general_workers + settings_.write_workers + settings_.password_workers);
    // For example, a soft limit of 1024 with the default 32+16+2 workers reserves 64 + 2*50 = 164,
    // leaving 860 connections; a limit of 180 or less gives the floor of 16.
    max_connections_ = limit.rlim_cur > reserve + 16 ? static_cast<size_t>(limit.rlim_cur - reserve) : 16;
  }
}

// The worker pools are destroyed before any connection descriptor is closed, and connections still
// waiting in returned_ are closed along with those in conns_.
ConnectionLoop::~ConnectionLoop() {
  stop();
  general_.reset();
  write_.reset();
  password_.reset();
  for (auto& [fd, conn] : conns_) close(fd);
  conns_.clear();
  for (auto& [conn, after] : returned_) close(conn->fd);
  if (listen_fd_ >= 0) close(listen_fd_);
  if (epoll_fd_ >= 0) close(epoll_fd_);
  if (wake_fd_ >= 0) close(wake_fd_);
  if (stop_fd_ >= 0) close(stop_fd_);
}

// Tries each address getaddrinfo returns, in order, until one binds and listens. The socket is
// non-blocking, so accept_all can drain it until EAGAIN.
int ConnectionLoop::bind(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    // Address reuse only: SO_REUSEPORT would let a second instance share the port silently
    // instead of failing to start.
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, SOMAXCONN) != 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) return -1;
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  // With port 0 the kernel picks the port, so the real one is read back from the bound socket.
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
  std::string ip;
  int bound_port = -1;
  address_of(bound, ip, bound_port);
  listen_fd_ = fd;
  return bound_port;
}

void ConnectionLoop::stop() {
  // exchange makes a repeated or concurrent call a no-op. stop_fd_ wakes workers waiting in a
  // stream, and wake_fd_ ends the loop's epoll_wait so it sees stopping_.
  if (stopping_.exchange(true)) return;
  uint64_t one = 1;
  if (stop_fd_ >= 0) (void)!::write(stop_fd_, &one, sizeof one);
  if (wake_fd_ >= 0) (void)!::write(wake_fd_, &one, sizeof one);
}

bool ConnectionLoop::run() {
  if (listen_fd_ < 0 || epoll_fd_ < 0 || wake_fd_ < 0 || stop_fd_ < 0) return false;
  const auto serve_one = [this](ConnPtr c) { serve(std::move(c)); };
  general_ = std::make_unique<WorkerPool<ConnPtr>>(settings_.general_workers, serve_one,
                                                   [] { name_this_thread("tavro-read"); });
  write_ = std::make_unique<WorkerPool<ConnPtr>>(settings_.write_workers, serve_one,
                                                 [] { name_this_thread("tavro-write"); });
  // Hashing is most of a core for each sign-in: it yields to the reads and writes, so a sign-in
  // flood slows sign-ins, not the library.
  password_ = std::make_unique<WorkerPool<ConnPtr>>(settings_.password_workers, serve_one, [] {
    name_this_thread("tavro-hash");
    lower_this_thread_below_requests();
  });
  // stop_fd_ is not watched here: it serves the workers' streams, and the loop learns of a stop
  // through wake_fd_ and stopping_.
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = listen_fd_;
  epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listen_fd_, &ev);
  ev.data.fd = wake_fd_;
  epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &ev);

  // At most 256 events per wait; with level-triggered EPOLLIN, descriptors left over are reported
  // again on the next wait.
  std::vector<epoll_event> events(256);
  Clock::time_point next_sweep = Clock::now();
  while (!stopping_) {
    const int n = epoll_wait(epoll_fd_, events.data(), static_cast<int>(events.size()), kSweepMs);
    // On EINTR n is -1, so no events are handled, but the sweep below still runs.
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      const int fd = events[static_cast<size_t>(i)].data.fd;
      if (fd == listen_fd_) {
        accept_all();
      } else if (fd == wake_fd_) {
        uint64_t count;
        // Emptying the counter stops level-triggered epoll from reporting it again; take_back then
        // collects every queued hand-back at once.
        while (::read(wake_fd_, &count, sizeof count) > 0) {
        }
        take_back();
      } else if (auto it = conns_.find(fd); it != conns_.end()) {
        on_readable(*it->second);
      }
    }
    const auto now = Clock::now();
    if (now >= next_sweep) {
      sweep(now);
      next_sweep = now + std::chrono::milliseconds(kSweepMs);
    }
  }
  // Once the pools are stopped, take_back closes every returned connection, because stopping_ is
  // set.
  close(listen_fd_);
  listen_fd_ = -1;
  general_->stop();
  write_->stop();
  password_->stop();
  take_back();
  for (auto& [fd, conn] : conns_) close(fd);
  conns_.clear();
  return true;
}

// Only readability is watched: the loop's own writes are single non-blocking sends, and workers do
// the rest.
void ConnectionLoop::watch(Connection& conn) {
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = conn.fd;
  epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, conn.fd, &ev);
}

void ConnectionLoop::accept_all() {
  while (true) {
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    const int fd = accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors: make room by dropping the longest-waiting idle client.
      if ((errno == EMFILE || errno == ENFILE) && evict_one()) continue;
      return;
    }
    // The check comes before anything is allocated, and a refused peer gets no answer at all.
    if (!peer_is_this_user(fd)) {
      close(fd);
      continue;
    }
    // Counting working_ means connections held by workers also count toward the cap, although only
    // those in conns_ can be evicted.
    if (conns_.size() + working_ >= max_connections_ && !evict_one()) {
      close(fd);
      continue;
    }
    int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    auto conn = std::make_unique<Connection>();
    conn->fd = fd;
    conn->scanner = HeadScanner(settings_.limits);
    address_of(peer, conn->peer_ip, conn->peer_port);
    sockaddr_storage local{};
    len = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
    address_of(local, conn->local_ip, conn->local_port);
    conn->last_activity = Clock::now();
    // A fresh connection starts with the idle deadline; the shorter head deadline begins at its
    // first byte.
    conn->deadline = conn->last_activity + settings_.idle_timeout;
    watch(*conn);
    conns_.emplace(fd, std::move(conn));
  }
}

// Scans every connection in conns_, whatever its phase (idle, mid-head or lingering), for the
// oldest last_activity. It returns false only when conns_ is empty.
bool ConnectionLoop::evict_one() {
  Connection* oldest = nullptr;
  for (auto& [fd, conn] : conns_) {
    if (!oldest || conn->last_activity < oldest->last_activity) oldest = conn.get();
  }
  if (!oldest) return false;
  close_conn(oldest->fd);
  return true;
}

// Erasing destroys the Connection, so no caller may use its reference afterwards.
void ConnectionLoop::close_conn(int fd) {
  epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  close(fd);
  conns_.erase(fd);
}

void ConnectionLoop::on_readable(Connection& conn) {
  char scratch[kReadChunk];
  const auto now = Clock::now();
  if (conn.phase == Connection::Phase::linger) {
    // Reading what the client still sends keeps our close from turning into a reset that
    // could destroy the answer before the client has read it.
    while (true) {
      const ssize_t n = recv(conn.fd, scratch, sizeof scratch, 0);
      if (n > 0) {
        // Lingering ends once linger_budget bytes have been read, or at the client's EOF, an
        // error, or the sweep's deadline.
        if (static_cast<uint64_t>(n) >= conn.linger_budget) return close_conn(conn.fd);
        conn.linger_budget -= static_cast<uint64_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      return close_conn(conn.fd);
    }
  }
  // Bytes beyond what the limits allow are left in the socket until the head is judged.
  const size_t room = settings_.limits.max_head_bytes + settings_.prebuffer_body + 1;
  bool ended = false;
  while (conn.buffer.size() < room) {
    const ssize_t n = recv(conn.fd, scratch, std::min(sizeof scratch, room - conn.buffer.size()), 0);
    if (n > 0) {
      // The first byte of a new request switches the deadline from idle to head.
      if (conn.phase == Connection::Phase::idle) {
        conn.phase = Connection::Phase::head;
        conn.deadline = now + settings_.head_timeout;
      }
      conn.buffer.append(scratch, static_cast<size_t>(n));
      conn.last_activity = now;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Level-triggered epoll reports the socket again when more bytes arrive.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // n == 0 is the client's EOF; any other error also ends the connection.
    ended = true;
    break;
  }
  // The fd is copied because after_bytes may close and destroy conn or hand it to a worker.
  const int fd = conn.fd;
  after_bytes(conn);
  // A client may close its sending side once its request is out; anything short of a whole
  // request is dropped.
  if (ended) {
    auto it = conns_.find(fd);
    // The lookup skips a connection that after_bytes already closed or dispatched.
    if (it != conns_.end()) close_conn(fd);
  }
}

void ConnectionLoop::after_bytes(Connection& conn) {
  if (conn.phase == Connection::Phase::head) {
    switch (conn.scanner.scan(conn.buffer)) {
      case HeadScanner::State::incomplete:
        return;
      case HeadScanner::State::too_large:
        return refuse(conn, 431, "Request header fields too large");
      case HeadScanner::State::malformed:
        return refuse(conn, 400, "Malformed request");
      case HeadScanner::State::complete:
        break;
    }
    conn.head_length = conn.scanner.head_length();
    // Only the head's bytes are summarised; any body bytes stay in the buffer for the worker.
    conn.head = summarise_head(std::string_view(conn.buffer).substr(0, conn.head_length));
    if (!conn.head.valid) return refuse(conn, 400, "Unreadable request body framing");
    conn.phase = Connection::Phase::body;
  }
  if (conn.phase == Connection::Phase::body) {
    // A small body is awaited here, so a client dripping one never holds a worker.
    const bool small = conn.head.has_length && conn.head.content_length <= settings_.prebuffer_body;
    if (small && conn.buffer.size() < conn.head_length + conn.head.content_length) return;
    dispatch(conn);
  }
}

// Only 431, 408 and 400 have their own reason phrases; any other status would read Bad Request.
void ConnectionLoop::refuse(Connection& conn, int status, const char* message) {
  answer_and_close(conn, status_answer(status,
                                       status == 431   ? "Request Header Fields Too Large"
                                       : status == 408 ? "Request Timeout"
                                                       : "Bad Request",
                                       status_body(status, message)));
}

void ConnectionLoop::answer_and_close(Connection& conn, const std::string& answer) {
  // The socket's send buffer takes this short answer whole: nothing is waiting to go out on
  // a connection the loop holds.
  (void)!send(conn.fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  // Lingering follows instead of closing at once.
  start_linger(conn);
}

// The half-close tells the client the answer is complete while input is still drained. The buffer
// is freed because nothing more will be parsed.
void ConnectionLoop::start_linger(Connection& conn) {
  shutdown(conn.fd, SHUT_WR);
  conn.phase = Connection::Phase::linger;
  conn.buffer.clear();
  conn.buffer.shrink_to_fit();
  conn.deadline = Clock::now() + settings_.linger_time;
  conn.linger_budget = settings_.linger_bytes;
}

void ConnectionLoop::dispatch(Connection& conn) {
  const Lane lane = classify_(conn.head);
  // Only this thread adds to the queue, so it cannot have grown past the bound by the time the
  // connection is queued below.
  if (lane == Lane::password && password_->waiting() >= settings_.password_queue) {
    // The grant is asked for only when exactly one Origin header came; otherwise the 429 carries
    // no CORS header.
    return answer_and_close(conn, busy_answer(grant_ && conn.head.origin_headers == 1 ? grant_(conn.head.origin) : ""));
  }
  // The connection leaves epoll and conns_ before it is submitted, so the loop never reads a
  // socket a worker owns.
  epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, conn.fd, nullptr);
  auto it = conns_.find(conn.fd);
  ConnPtr owned = std::move(it->second);
  conns_.erase(it);
  owned->phase = Connection::Phase::working;
  // working_ is raised before the submit, so accept_all counts the connection at once.
  ++working_;
  auto& pool = lane == Lane::password ? password_ : lane == Lane::write ? write_ : general_;
  pool->submit(std::move(owned));
}

void ConnectionLoop::serve(ConnPtr conn) {
  ConnectionStream stream(*conn, stop_fd_, settings_.read_timeout_ms, settings_.write_timeout_ms);
  // Runs on a worker thread. With the default of 1000, the thousandth request gets last = true, so
  // run_request_ is told to close the connection.
  const bool last = ++conn->requests >= settings_.max_requests_per_connection;
  bool closed = last;
  bool written = false;
  {
    ConnectionStream::Answering answering(stream);
    written = run_request_(stream, last, closed);
  }
  // The default: the answer is out and the connection closes by lingering.
  After after = After::linger;
  if (!written || stream.failed()) {
    after = After::drop;
  } else if (!closed && stream.body_complete()) {
    after = After::keep;
    conn->buffer.erase(0, stream.consumed());
  }
  give_back(std::move(conn), after);
}

// Runs on the worker thread; the eventfd write ends the loop's epoll_wait so take_back runs soon.
void ConnectionLoop::give_back(ConnPtr conn, After after) {
  {
    std::lock_guard<std::mutex> guard(returned_mutex_);
    returned_.emplace_back(std::move(conn), after);
  }
  uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
}

// The swap holds the lock only briefly, so a worker handing a connection back never waits on the
// loop's processing.
void ConnectionLoop::take_back() {
  std::vector<std::pair<ConnPtr, After>> back;
  {
    std::lock_guard<std::mutex> guard(returned_mutex_);
    back.swap(returned_);
  }
  const auto now = Clock::now();
  for (auto& [conn, after] : back) {
    --working_;
    // During shutdown even connections marked keep are closed.
    if (after == After::drop || stopping_) {
      close(conn->fd);
      continue;
    }
    Connection& c = *conn;
    const int fd = c.fd;
    conns_.emplace(fd, std::move(conn));
    watch(c);
    // Resetting last_activity keeps evict_one from picking a connection that was just handed back.
    c.last_activity = now;
    if (after == After::linger) {
      start_linger(c);
      continue;
    }
    c.scanner.reset();
    c.head = HeadSummary{};
    c.head_length = 0;
    // For example, with max_head_bytes of 8 KiB, a buffer whose capacity grew past 32 KiB is
    // shrunk.
    if (c.buffer.capacity() > 4 * settings_.limits.max_head_bytes) c.buffer.shrink_to_fit();
    if (c.buffer.empty()) {
      c.phase = Connection::Phase::idle;
      c.deadline = now + settings_.idle_timeout;
    } else {
      // The next request had already begun to arrive.
      c.phase = Connection::Phase::head;
      c.deadline = now + settings_.head_timeout;
      // Bytes already buffered will not make epoll report the socket again, so they are scanned
      // now.
      after_bytes(c);
    }
  }
}

void ConnectionLoop::sweep(Clock::time_point now) {
  // Expired connections are collected first, because refuse and close_conn change conns_, and
  // close_conn erases from it.
  std::vector<Connection*> expired;
  for (auto& [fd, conn] : conns_) {
    if (conn->deadline <= now) expired.push_back(conn.get());
  }
  for (Connection* conn : expired) {
    // Only a connection in the middle of a request gets a 408; idle and lingering ones are closed
    // silently.
    if (conn->phase == Connection::Phase::head || conn->phase == Connection::Phase::body) {
      refuse(*conn, 408, "The request did not arrive in time");
      // No second grace period for a client that was already too slow.
      conn->deadline = now + std::chrono::milliseconds(kSweepMs);
      conn->linger_budget = 64 * 1024;
    } else {
      close_conn(conn->fd);
    }
  }
}

}  // namespace tavro::backend

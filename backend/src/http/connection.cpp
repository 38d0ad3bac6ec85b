#include "http/connection.h"

#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace tavro::backend {
namespace {

thread_local ConnectionStream* answering = nullptr;

}  // namespace

ConnectionStream* ConnectionStream::current() { return answering; }

ConnectionStream::Answering::Answering(ConnectionStream& stream) { answering = &stream; }

ConnectionStream::Answering::~Answering() { answering = nullptr; }

const char* ConnectionStream::stage(const FileRegion& region) {
  staged_ = region;
  has_staged_ = true;
  return reinterpret_cast<const char*>(&staged_);
}

bool ConnectionStream::send_region() {
  has_staged_ = false;
  off_t at = static_cast<off_t>(staged_.offset);
  size_t left = staged_.length;
  while (left > 0) {
    const ssize_t n = sendfile(conn_.fd, staged_.fd, &at, left);
    if (n > 0) {
      left -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait(POLLOUT, write_timeout_ms_)) continue;
    // A file shorter than its answer's length, or a client gone: the answer cannot be finished.
    failed_ = true;
    return false;
  }
  return true;
}

ConnectionStream::ConnectionStream(Connection& conn, int stop_fd, int read_timeout_ms, int write_timeout_ms)
    : conn_(conn), stop_fd_(stop_fd), read_timeout_ms_(read_timeout_ms), write_timeout_ms_(write_timeout_ms) {}

bool ConnectionStream::wait(short events, int timeout_ms) const {
  pollfd fds[2] = {{conn_.fd, events, 0}, {stop_fd_, POLLIN, 0}};
  while (true) {
    const int n = poll(fds, 2, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (fds[1].revents) return false;  // the service is stopping
    return (fds[0].revents & (events | POLLHUP | POLLERR)) != 0;
  }
}

bool ConnectionStream::is_readable() const { return consumed_ < conn_.buffer.size() || wait(POLLIN, read_timeout_ms_); }

bool ConnectionStream::is_writable() const { return wait(POLLOUT, write_timeout_ms_); }

ssize_t ConnectionStream::read(char* ptr, size_t size) {
  if (consumed_ < conn_.buffer.size()) {
    const size_t n = std::min(size, conn_.buffer.size() - consumed_);
    std::memcpy(ptr, conn_.buffer.data() + consumed_, n);
    consumed_ += n;
    return static_cast<ssize_t>(n);
  }
  while (true) {
    const ssize_t n = recv(conn_.fd, ptr, size, 0);
    if (n > 0) {
      socket_bytes_ += static_cast<uint64_t>(n);
      return n;
    }
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait(POLLIN, read_timeout_ms_)) continue;
    failed_ = true;
    return -1;
  }
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
  if (has_staged_ && ptr == reinterpret_cast<const char*>(&staged_) && size == staged_.length) {
    return send_region() ? static_cast<ssize_t>(size) : -1;
  }
  const size_t asked = size;
  std::string rewritten;
  if (!response_head_seen_ && size > 12 && std::memcmp(ptr, "HTTP/1.", 7) == 0 && ptr[9] != '1') {
    response_head_seen_ = true;
    // A request whose body was not read to its end cannot be followed by another on this
    // connection; say so, or the client may send its next request into the closing socket.
    if (!body_complete()) {
      const std::string_view head(ptr, size);
      const size_t at = head.find("\r\nKeep-Alive: ");
      const size_t end = at == std::string_view::npos ? at : head.find("\r\n", at + 2);
      if (end != std::string_view::npos) {
        rewritten.assign(head.substr(0, at));
        rewritten += "\r\nConnection: close";
        rewritten.append(head.substr(end));
        ptr = rewritten.data();
        size = rewritten.size();
      }
    }
  }
  size_t done = 0;
  while (done < size) {
    const ssize_t n = send(conn_.fd, ptr + done, size - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait(POLLOUT, write_timeout_ms_)) continue;
    failed_ = true;
    return -1;
  }
  // All of the caller's bytes went out, in whatever form.
  return static_cast<ssize_t>(asked);
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  ip = conn_.peer_ip;
  port = conn_.peer_port;
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  ip = conn_.local_ip;
  port = conn_.local_port;
}

bool ConnectionStream::body_complete() const {
  if (!conn_.head.valid || conn_.head.chunked) return false;
  const uint64_t read = consumed_ + socket_bytes_;
  return read >= conn_.head_length + conn_.head.content_length;
}

}  // namespace tavro::backend

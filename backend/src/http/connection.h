#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "http/request_head.h"

namespace tavro::backend {

using Clock = std::chrono::steady_clock;

// One client connection and what has arrived on it but not yet been used.
struct Connection {
  enum class Phase { idle, head, body, working, linger };

  int fd = -1;
  std::string peer_ip;
  int peer_port = 0;
  std::string local_ip;
  int local_port = 0;

  Phase phase = Phase::idle;
  std::string buffer;
  HeadScanner scanner;
  HeadSummary head;
  size_t head_length = 0;
  size_t requests = 0;
  Clock::time_point deadline;
  Clock::time_point last_activity;
  uint64_t linger_budget = 0;
};

// A part of an open file that the connection sends itself, with sendfile(2), from the page
// cache to the socket without passing through this process.
struct FileRegion {
  int fd = -1;
  uint64_t offset = 0;
  size_t length = 0;
};

// The HTTP layer's view of one request on a connection: the bytes already buffered first, then
// the socket, each wait bounded; never reads past what it is asked for, so bytes of a following
// request stay on the connection.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(Connection& conn, int stop_fd, int read_timeout_ms, int write_timeout_ms);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  // The HTTP layer only asks for the socket to compare it with select()'s limit, which does not
  // apply here: every wait in this stream uses poll().
  socket_t socket() const override { return -1; }

  // Whether the request's whole body has been read, so the connection can carry another one.
  bool body_complete() const;
  bool failed() const { return failed_; }
  size_t consumed() const { return consumed_; }

  // The stream the calling worker thread is answering on, if any (set by Answering).
  static ConnectionStream* current();
  class Answering {
   public:
    explicit Answering(ConnectionStream& stream);
    ~Answering();
    Answering(const Answering&) = delete;
    Answering& operator=(const Answering&) = delete;
  };
  // A response body's next bytes come from a file: the HTTP layer is handed the returned
  // placeholder with region.length as a body write (through its DataSink), and in its place
  // the stream sends the region. The placeholder is never read.
  const char* stage(const FileRegion& region);

 private:
  bool wait(short events, int timeout_ms) const;
  bool send_region();

  Connection& conn_;
  int stop_fd_;
  int read_timeout_ms_;
  int write_timeout_ms_;
  size_t consumed_ = 0;  // of conn_.buffer
  uint64_t socket_bytes_ = 0;
  bool response_head_seen_ = false;
  bool failed_ = false;
  FileRegion staged_;
  bool has_staged_ = false;
};

}  // namespace tavro::backend

#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "http/connection.h"
#include "http/request_head.h"
#include "http/worker_pool.h"

namespace tavro::backend {

// Connections wait in one epoll loop while they are idle or still sending their request head;
// a worker thread takes a connection only once a whole head (and a small body) has arrived, and
// gives it back after the answer. Slow or idle clients therefore hold a file descriptor and a
// few bytes, never a worker.
class ConnectionLoop {
 public:
  struct Settings {
    HeadLimits limits;
    std::chrono::milliseconds head_timeout{10'000};  // from a request's first byte
    std::chrono::milliseconds idle_timeout{60'000};  // between requests
    int read_timeout_ms = 15'000;                    // each wait for body bytes
    int write_timeout_ms = 30'000;                   // each wait to send
    size_t prebuffer_body = 64 * 1024;               // bodies up to this size arrive before a worker is taken
    std::chrono::milliseconds linger_time{5'000};
    uint64_t linger_bytes = 64u * 1024 * 1024;
    size_t general_workers = 32;
    size_t write_workers = 16;
    size_t password_workers = 2;
    // Sign-ins waiting for a hashing worker past this many are refused with 429 at once: a wait
    // of more than several seconds is no use to a client, and the queue holds their buffers.
    size_t password_queue = 256;
    size_t max_requests_per_connection = 1000;
    size_t max_connections = 0;  // 0: what the open-file limit allows
  };
  // Reads; writes, which wait for the disk and the one writer; password hashing.
  enum class Lane { general, write, password };
  using Classifier = std::function<Lane(const HeadSummary&)>;
  // Answers one request read from the stream; false when the answer could not be written.
  using Runner = std::function<bool(httplib::Stream&, bool close_connection, bool& connection_closed)>;

  ConnectionLoop(Settings settings, Classifier classify, Runner run_request);
  ~ConnectionLoop();
  ConnectionLoop(const ConnectionLoop&) = delete;
  ConnectionLoop& operator=(const ConnectionLoop&) = delete;

  // The CORS grant for the loop's own answers to a request of this Origin; empty for none.
  using Grant = std::function<std::string(std::string_view origin)>;
  void set_grant(Grant grant) { grant_ = std::move(grant); }

  // Binds host:port (0 picks a free port); the bound port or -1.
  int bind(const std::string& host, int port);
  // Serves until stop(); false when it could not start.
  bool run();
  void stop();

 private:
  using ConnPtr = std::unique_ptr<Connection>;
  enum class After { keep, linger, drop };

  void accept_all();
  void on_readable(Connection& conn);
  void after_bytes(Connection& conn);
  void dispatch(Connection& conn);
  void refuse(Connection& conn, int status, const char* message);
  void answer_and_close(Connection& conn, const std::string& answer);
  void start_linger(Connection& conn);
  void close_conn(int fd);
  void sweep(Clock::time_point now);
  void take_back();
  bool evict_one();
  void serve(ConnPtr conn);
  void give_back(ConnPtr conn, After after);
  void watch(Connection& conn);

  Settings settings_;
  Classifier classify_;
  Runner run_request_;
  Grant grant_;
  int listen_fd_ = -1;
  int epoll_fd_ = -1;
  int wake_fd_ = -1;  // worker hand-backs and stop
  int stop_fd_ = -1;  // readable once stopping; ends every wait in the workers
  std::atomic<bool> stopping_{false};
  size_t max_connections_ = 0;
  std::atomic<size_t> working_{0};
  std::unordered_map<int, ConnPtr> conns_;
  std::mutex returned_mutex_;
  std::vector<std::pair<ConnPtr, After>> returned_;
  std::unique_ptr<WorkerPool<ConnPtr>> general_;
  std::unique_ptr<WorkerPool<ConnPtr>> write_;
  std::unique_ptr<WorkerPool<ConnPtr>> password_;
};

}  // namespace tavro::backend

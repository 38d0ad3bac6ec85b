#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tavro::backend {

// Limits on what a client may send before its request is routed.
struct HeadLimits {
  size_t max_request_line = 8 * 1024;
  size_t max_header_line = 8 * 1024;
  size_t max_header_count = 100;
  size_t max_head_bytes = 32 * 1024;
};

// What the HTTP server holds to, and how many threads of each kind it runs.
struct ServerSettings {
  HeadLimits limits;
  std::chrono::milliseconds idle_timeout{60'000};   // between requests
  std::chrono::milliseconds head_timeout{10'000};   // from a request's first byte to its last header
  std::chrono::milliseconds body_timeout{60'000};   // from the head to the body's last byte
  std::chrono::milliseconds write_timeout{30'000};  // each wait for the client to take more of an answer
  std::chrono::milliseconds linger_time{5'000};
  uint64_t linger_bytes = 64u * 1024 * 1024;
  size_t io_threads = 2;  // connections, heads, bodies and answers; never a route
  size_t general_workers = 32;
  size_t write_workers = 16;
  size_t password_workers = 2;
  // Sign-ins waiting for a hashing worker past this many are refused with 429 at once: a wait
  // of more than several seconds is no use to a client.
  size_t password_queue = 256;
  size_t max_requests_per_connection = 1000;
  size_t max_connections = 0;  // 0: what the open-file limit allows
};

// Reads; writes, which wait for the disk and the one writer; password hashing.
enum class Lane { general, write, password };

}  // namespace tavro::backend

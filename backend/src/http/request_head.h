#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavro::backend {

// Limits on what a client may send before its request is routed.
struct HeadLimits {
  size_t max_request_line = 8 * 1024;
  size_t max_header_line = 8 * 1024;
  size_t max_header_count = 100;
  size_t max_head_bytes = 32 * 1024;
};

// Finds the end of a request head in bytes that arrive piece by piece, refusing it as soon as it
// passes a limit, so a client can never make the service hold more than the limits allow.
class HeadScanner {
 public:
  enum class State { incomplete, complete, too_large, malformed };

  explicit HeadScanner(HeadLimits limits = {}) : limits_(limits) {}
  // Scans buffer (which only ever grows between calls) from where the last call stopped.
  State scan(std::string_view buffer);
  // Once complete: the length of the head, blank line included.
  size_t head_length() const { return head_end_; }
  void reset() { *this = HeadScanner(limits_); }

 private:
  HeadLimits limits_;
  size_t pos_ = 0;
  size_t line_start_ = 0;
  size_t lines_ = 0;
  size_t blank_lines_ = 0;
  size_t head_end_ = 0;
  State state_ = State::incomplete;
};

// What the service needs to know of a complete head before a worker takes it.
struct HeadSummary {
  std::string method;
  std::string target;
  bool chunked = false;
  bool has_length = false;
  uint64_t content_length = 0;
  bool valid = true;   // false: conflicting or unreadable body framing
  std::string origin;  // the first Origin header's value
  size_t origin_headers = 0;
};
HeadSummary summarise_head(std::string_view head);

}  // namespace tavro::backend

/*
 * Examines a request head in two passes. HeadScanner walks the growing receive buffer and keeps
 * its place between calls to find the blank line that ends the head, enforcing HeadLimits on line
 * lengths, line count and total size as it goes. Once the head is complete, summarise_head reads
 * the request line and the headers that decide body framing and origin. The scanner's progress
 * lives in the object, so each buffer needs its own scanner, and reset must be called before it
 * scans the next request.
 */
#include "http/request_head.h"

#include <cctype>

namespace tavro::backend {

HeadScanner::State HeadScanner::scan(std::string_view buffer) {
  // Once a result is settled it sticks: later calls return it without reading.
  if (state_ != State::incomplete) return state_;
  for (; pos_ < buffer.size(); ++pos_) {
    // This is checked before each byte, so a head that reaches max_head_bytes without ending is
    // refused; with the default of 32 KiB, byte index 32768 is never examined.
    if (pos_ >= limits_.max_head_bytes) return state_ = State::too_large;
    if (buffer[pos_] != '\n') continue;
    size_t end = pos_;
    // A line ends at LF, and a CR just before it is dropped.
    if (end > line_start_ && buffer[end - 1] == '\r') --end;
    const size_t length = end - line_start_;
    if (length == 0) {
      if (lines_ > 0) {
        // head_end_ counts the final LF: for "GET / HTTP/1.1\r\n\r\n" that LF is at 17, so the
        // head is 18 bytes.
        head_end_ = pos_ + 1;
        return state_ = State::complete;
      }
      // One stray blank line before a request is tolerated; a run of them is not a request.
      if (++blank_lines_ > 1) return state_ = State::malformed;
    } else {
      const size_t cap = lines_ == 0 ? limits_.max_request_line : limits_.max_header_line;
      if (length > cap) return state_ = State::too_large;
      // lines_ counts the request line as well as the headers, hence the + 1: with 100 headers
      // allowed, the 102nd non-blank line is refused.
      if (++lines_ > limits_.max_header_count + 1) return state_ = State::too_large;
    }
    line_start_ = pos_ + 1;
  }
  // The buffer ran out mid-line, and that unfinished line may already be over its cap. The + 1
  // leaves room for a CR that will be dropped once the LF arrives.
  const size_t partial = pos_ - line_start_;
  const size_t cap = lines_ == 0 ? limits_.max_request_line : limits_.max_header_line;
  if (partial > cap + 1 || pos_ > limits_.max_head_bytes) return state_ = State::too_large;
  return state_;
}

namespace {

// Also strips a trailing CR, which summarise_head leaves on each line because it splits on LF
// alone.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool parse_length(std::string_view v, uint64_t& out) {
  // At most 19 digits keeps the value below 10^19, under the uint64_t maximum of about 1.8 ×
  // 10^19, so the loop cannot overflow.
  if (v.empty() || v.size() > 19) return false;
  uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  out = n;
  return true;
}

}  // namespace

HeadSummary summarise_head(std::string_view head) {
  HeadSummary out;
  size_t start = 0;
  bool first = true;
  while (start < head.size()) {
    size_t nl = head.find('\n', start);
    if (nl == std::string_view::npos) nl = head.size();
    std::string_view line = trim(head.substr(start, nl - start));
    start = nl + 1;
    if (line.empty()) {
      // A blank line before the request line is skipped, matching the one the scanner tolerates; a
      // blank line after it ends the head.
      if (first) continue;
      break;
    }
    if (first) {
      first = false;
      const size_t sp1 = line.find(' ');
      // For "GET /x HTTP/1.1", sp1 is 3 and sp2 is 6, so the target is "/x". With no second space,
      // sp2 is npos and the target runs to the end of the line.
      const size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
      out.method = std::string(line.substr(0, sp1));
      if (sp1 != std::string_view::npos) out.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trim(line.substr(colon + 1));
    if (iequals(name, "Transfer-Encoding")) {
      // Any transfer coding other than a lone "chunked" is not something this service reads.
      if (iequals(value, "chunked")) {
        out.chunked = true;
      } else {
        out.valid = false;
      }
    } else if (iequals(name, "Origin")) {
      // Only the first Origin value is kept, but every Origin line is counted, so callers can tell
      // a repeated Origin from a single one.
      if (out.origin_headers++ == 0) out.origin = std::string(value);
    } else if (iequals(name, "Content-Length")) {
      uint64_t n = 0;
      // A repeated Content-Length must carry the same value as the first. A differing value or a
      // non-digit value marks the framing invalid.
      if (!parse_length(value, n) || (out.has_length && n != out.content_length)) out.valid = false;
      out.has_length = true;
      out.content_length = n;
    }
  }
  // Both at once is how requests are smuggled past proxies; neither side's reading is trusted.
  if (out.chunked && out.has_length) out.valid = false;
  return out;
}

}  // namespace tavro::backend

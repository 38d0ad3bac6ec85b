/*
 * Parses a multipart/form-data body as a stream: feed appends bytes to pending_ and steps a state
 * machine from the preamble through each boundary, part head and part data to the closing
 * boundary. Each part head becomes a PartHead passed to on_part. Data reaches on_data in pieces as
 * it arrives, with only a delimiter's length held back so a boundary split across calls is still
 * found. A callback returning false, a malformed boundary line or an oversized head fails the
 * reader for good.
 */
#include "http/multipart.h"

#include <cctype>

#include "util/ascii.h"

namespace tavro::backend {
namespace {

// ASCII case-insensitive prefix test.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

// The value of a quoted parameter (name="..."), or none.
std::optional<std::string> quoted_parameter(std::string_view header, std::string_view key) {
  size_t at = 0;
  while ((at = header.find(key, at)) != std::string_view::npos) {
    const bool starts_word = at == 0 || header[at - 1] == ';' || header[at - 1] == ' ' || header[at - 1] == '\t';
    const size_t open = at + key.size();
    if (starts_word && open + 1 < header.size() && header[open] == '=' && header[open + 1] == '"') {
      const size_t close = header.find('"', open + 2);
      if (close == std::string_view::npos) return std::nullopt;
      return std::string(header.substr(open + 2, close - open - 2));
    }
    at = open;
  }
  return std::nullopt;
}

}  // namespace

// Gives none for other content types and an empty string when no boundary= is present, which
// MultipartReader treats as failure. The search for boundary= is case-sensitive, and one pair of
// surrounding quotes is removed.
std::optional<std::string> multipart_boundary(std::string_view content_type) {
  if (!starts_with_nocase(content_type, "multipart/form-data")) return std::nullopt;
  const size_t at = content_type.find("boundary=");
  if (at == std::string_view::npos) return std::string();
  std::string_view boundary = content_type.substr(at + 9);
  const size_t end = boundary.find(';');
  boundary = trim_ascii_space(boundary.substr(0, end));
  if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"') {
    boundary = boundary.substr(1, boundary.size() - 2);
  }
  return std::string(boundary);
}

MultipartReader::MultipartReader(std::string boundary, OnPart on_part, OnData on_data)
    : delimiter_("\r\n--" + boundary), on_part_(std::move(on_part)), on_data_(std::move(on_data)) {
  if (boundary.empty()) state_ = State::failed;
  // The first boundary may start the body, with no line break before it.
  pending_ = "\r\n";
}

// Steps until the machine needs more bytes, so one call may deliver several parts.
bool MultipartReader::feed(const char* data, size_t size) {
  if (state_ == State::failed) return false;
  if (state_ == State::done) return true;  // the epilogue is ignored
  pending_.append(data, size);
  while (step()) {
  }
  return state_ != State::failed;
}

// One move through the body; false when more bytes are needed (or it ended).
bool MultipartReader::step() {
  switch (state_) {
    case State::preamble: {
      const size_t at = pending_.find(delimiter_);
      if (at == std::string::npos) {
        // Keep what could be the start of the first boundary.
        if (pending_.size() > delimiter_.size()) pending_.erase(0, pending_.size() - delimiter_.size());
        return false;
      }
      pending_.erase(0, at + delimiter_.size());
      state_ = State::after_boundary;
      return true;
    }
    case State::after_boundary: {
      if (pending_.size() < 2) return false;
      // Two dashes right after a boundary mark the closing boundary.
      if (pending_.compare(0, 2, "--") == 0) {
        state_ = State::done;
        pending_.clear();
        return false;
      }
      // Transport padding may follow a boundary before its line break.
      const size_t eol = pending_.find("\r\n");
      if (eol == std::string::npos) {
        // More than 1024 bytes after a boundary without a line break fail the reader.
        if (pending_.size() > 1024) state_ = State::failed;
        return false;
      }
      // Only whitespace may sit between a boundary and its line break.
      if (!trim_ascii_space(std::string_view(pending_).substr(0, eol)).empty()) {
        state_ = State::failed;
        return false;
      }
      pending_.erase(0, eol + 2);
      state_ = State::part_head;
      return true;
    }
    case State::part_head: {
      const size_t end = pending_.find("\r\n\r\n");
      if (end == std::string::npos) {
        // A part's head may leave out its headers: then the blank line comes at once.
        if (pending_.compare(0, 2, "\r\n") == 0) {
          if (!read_part_head("")) return false;
          pending_.erase(0, 2);
          state_ = State::data;
          return true;
        }
        // A part head with no blank line within 16 KiB fails the reader.
        if (pending_.size() > 16 * 1024) state_ = State::failed;
        return false;
      }
      // A head that starts with CRLF has no headers even when a blank line follows further on;
      // only those two bytes are consumed, and the rest is data.
      if (pending_.compare(0, 2, "\r\n") == 0) {
        if (!read_part_head("")) return false;
        pending_.erase(0, 2);
      } else {
        if (!read_part_head(std::string_view(pending_).substr(0, end))) return false;
        pending_.erase(0, end + 4);
      }
      state_ = State::data;
      return true;
    }
    case State::data: {
      const size_t at = pending_.find(delimiter_);
      if (at == std::string::npos) {
        // Everything but what could be the start of the next boundary is the part's.
        if (pending_.size() > delimiter_.size()) {
          // For example, with a 40-byte boundary the delimiter is 44 bytes, so of 100 pending
          // bytes 56 go to on_data and 44 are kept.
          const size_t safe = pending_.size() - delimiter_.size();
          if (!on_data_(pending_.data(), safe)) {
            state_ = State::failed;
            return false;
          }
          pending_.erase(0, safe);
        }
        return false;
      }
      // The CRLF before a boundary belongs to the delimiter, so it never reaches the part's data.
      if (at > 0 && !on_data_(pending_.data(), at)) {
        state_ = State::failed;
        return false;
      }
      pending_.erase(0, at + delimiter_.size());
      state_ = State::after_boundary;
      return true;
    }
    case State::done:
    case State::failed:
      return false;
  }
  return false;
}

// Lines are split at CRLF, and the last line needs none. Headers other than these two are ignored,
// and a Content-Disposition other than form-data leaves name and filename empty.
bool MultipartReader::read_part_head(std::string_view head) {
  PartHead part;
  size_t start = 0;
  while (start <= head.size()) {
    size_t end = head.find("\r\n", start);
    if (end == std::string_view::npos) end = head.size();
    const std::string_view line = head.substr(start, end - start);
    start = end + 2;
    if (starts_with_nocase(line, "Content-Disposition:")) {
      // 20 and 13 are the lengths of the Content-Disposition: and Content-Type: prefixes.
      const std::string_view value = trim_ascii_space(line.substr(20));
      if (!starts_with_nocase(value, "form-data")) continue;
      if (auto name = quoted_parameter(value, "name")) part.name = *name;
      if (auto filename = quoted_parameter(value, "filename")) part.filename = *filename;
    } else if (starts_with_nocase(line, "Content-Type:")) {
      part.content_type = std::string(trim_ascii_space(line.substr(13)));
    }
  }
  if (!on_part_(part)) {
    state_ = State::failed;
    return false;
  }
  return true;
}

}  // namespace tavro::backend

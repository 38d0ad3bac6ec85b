#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/request.h"

namespace tavro::backend {

// A part of an open file that goes from the page cache to the socket with sendfile(2), never
// through this process's memory.
struct FileRegion {
  std::shared_ptr<int> fd;  // closed with the last answer that uses it
  uint64_t offset = 0;
  uint64_t length = 0;
};

struct Response {
  int status = -1;  // -1: no route answered
  HeaderFields headers;
  std::string body;
  std::optional<FileRegion> file;  // in place of body

  void set_header(const std::string& name, const std::string& value) { headers.emplace(name, value); }
  bool has_header(const std::string& name) const { return headers.count(name) > 0; }
  void set_content(std::string text, const std::string& content_type);
  void set_file(FileRegion region, const std::string& content_type);
  uint64_t content_length() const { return file ? file->length : body.size(); }
};

// How the connection ends after an answer.
struct AnswerFraming {
  bool head_only = false;    // a HEAD: the body's length, not its bytes
  bool close_asked = false;  // the client asked for it, or its connection has carried its last request
  // The request's body was not read to a known end, so no other request can follow it.
  bool body_unfinished = false;
  std::chrono::seconds keep_alive_timeout{60};
  size_t keep_alive_max = 1000;
};

// The answer's status line and headers: headers in case-insensitive order, Content-Length and
// Keep-Alive (or Connection: close) among them.
std::string answer_head(const Response& res, const AnswerFraming& framing);
std::string_view reason_phrase(int status);

}  // namespace tavro::backend

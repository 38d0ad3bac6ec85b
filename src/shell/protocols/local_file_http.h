#pragma once
// One request of the local-file endpoint and the answer it gets, apart from the sockets:
// the connection loop (local_file_server.cpp) sends `head`, then `length` bytes of `file`
// from `offset`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/core/path_scope.h"

namespace shell::local_file {

inline constexpr std::size_t kMaxHeaderBytes = 16 * 1024;

struct Request {
  std::string method;
  std::string target;
  std::string version;
  std::optional<std::string> range;
  bool keep_alive = true;
  bool has_body = false;
};

// The head without its closing blank line; none when it is not HTTP/1.x.
std::optional<Request> parse_request(std::string_view head);

struct Answer {
  std::string head;  // status line, headers and the blank line, plus any small body
  int file = -1;     // owned by the caller once answered; -1 when there is no file body
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool keep_alive = true;
};

// The answer to a parsed request, or to a head that did not parse (`request` none).
Answer answer(const std::optional<Request>& request, std::string_view secret, const PathScope& scope);

}  // namespace shell::local_file

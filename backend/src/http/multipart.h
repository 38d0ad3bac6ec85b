#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::backend {

// The boundary of a multipart/form-data Content-Type, or none when it is not one.
std::optional<std::string> multipart_boundary(std::string_view content_type);

// Splits a multipart/form-data body into its parts as the bytes arrive, holding back only what
// could be the start of a boundary.
class MultipartReader {
 public:
  struct PartHead {
    std::string name;
    std::string filename;
    std::string content_type;
  };
  using OnPart = std::function<bool(const PartHead&)>;
  using OnData = std::function<bool(const char*, size_t)>;

  MultipartReader(std::string boundary, OnPart on_part, OnData on_data);
  // False once the body is malformed or a callback refused it.
  bool feed(const char* data, size_t size);
  // Whether the closing boundary has arrived.
  bool complete() const { return state_ == State::done; }

 private:
  enum class State { preamble, after_boundary, part_head, data, done, failed };
  bool step();
  bool read_part_head(std::string_view head);

  std::string delimiter_;  // "\r\n--" + boundary
  OnPart on_part_;
  OnData on_data_;
  std::string pending_;
  State state_ = State::preamble;
};

}  // namespace tavro::backend

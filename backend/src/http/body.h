#pragma once

#include <cstddef>
#include <string>

namespace tavro::backend {

// How much of a request body arrived: all of it, more than its route's cap (refused as soon as
// it passed the cap, sized or chunked), or a body that broke off or was malformed.
enum class BodyRead { ok, too_large, failed };

struct RequestBody {
  BodyRead state = BodyRead::ok;
  std::string text;
};

struct Response;

// Where a streamed route's body goes as it arrives (an upload's file).
class BodySink {
 public:
  virtual ~BodySink() = default;
  // False stops the body there.
  virtual bool write(const char* data, size_t size) = 0;
  // On a worker, once the body has ended (or was stopped): the answer.
  virtual void finish(BodyRead state, Response& res) = 0;
};

}  // namespace tavro::backend

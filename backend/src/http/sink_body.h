#pragma once

#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

#include <cstdint>
#include <functional>

namespace tavro::backend {

// A request body type for the HTTP parser that hands each piece to a function as it arrives,
// so a body is never held whole unless its route wants it so.
struct SinkBody {
  struct value_type {
    std::function<bool(const char*, size_t)> sink;
    bool refused = false;  // the sink stopped the body
  };

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}
    void init(const boost::optional<std::uint64_t>&, boost::beast::error_code& ec) { ec = {}; }
    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
      std::size_t taken = 0;
      for (const auto buffer : boost::beast::buffers_range_ref(buffers)) {
        if (!body_.sink(static_cast<const char*>(buffer.data()), buffer.size())) {
          body_.refused = true;
          ec = boost::beast::errc::make_error_code(boost::beast::errc::operation_canceled);
          return taken;
        }
        taken += buffer.size();
      }
      ec = {};
      return taken;
    }
    void finish(boost::beast::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

}  // namespace tavro::backend

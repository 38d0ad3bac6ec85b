#pragma once

#include <cstdint>
#include <string_view>

namespace tavro::backend {

// What a GET of an object of `size` bytes answers to its Range header ("" when there is none),
// as common file servers answer: a header that is not a byte range is ignored; a malformed byte
// range, or one that selects nothing, is unsatisfiable (416); one satisfiable range is served as
// a part (206). Several satisfiable ranges get the whole object, a valid answer to them, and an
// empty object is served whole to any range that starts at its beginning.
struct ByteRangeAnswer {
  enum class Kind { whole, part, unsatisfiable };
  Kind kind = Kind::whole;
  uint64_t first = 0;  // inclusive bounds, for a part
  uint64_t last = 0;
};

ByteRangeAnswer answer_byte_range(std::string_view header, uint64_t size);

}  // namespace tavro::backend

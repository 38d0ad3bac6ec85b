/*
 * Turns a Range header into a single answer for an object of known size. The unit is matched
 * case-insensitively. Then each comma-separated spec is read as an optional start, a dash and an
 * optional end, and any syntax error makes the whole header unsatisfiable. Only the first
 * satisfiable range is kept, and it is used only when it is the sole one and the object is not
 * empty.
 */
#include "http/byte_range.h"

#include <cstddef>
#include <limits>
#include <optional>

namespace tavro::backend {
namespace {

// Positions are capped at the largest int64_t, so every parsed value fits a signed file offset.
constexpr uint64_t kMaxPosition = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

bool unit_is_bytes(std::string_view& rest) {
  constexpr std::string_view unit = "bytes=";
  if (rest.size() < unit.size()) return false;
  for (size_t i = 0; i < unit.size(); ++i) {
    char c = rest[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != unit[i]) return false;
  }
  rest.remove_prefix(unit.size());
  return true;
}

void skip_spaces(std::string_view& s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
}

// Digits, if any; nullopt for a number past the largest file offset.
std::optional<std::optional<uint64_t>> take_number(std::string_view& s) {
  // The outer optional is empty on overflow; an empty inner optional means there were no digits
  // here, as for the missing start in "-500".
  if (s.empty() || s.front() < '0' || s.front() > '9') return std::optional<uint64_t>();
  uint64_t value = 0;
  while (!s.empty() && s.front() >= '0' && s.front() <= '9') {
    const uint64_t digit = static_cast<uint64_t>(s.front() - '0');
    // The bound is checked before multiplying, so value * 10 + digit never passes kMaxPosition.
    if (value > (kMaxPosition - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
    s.remove_prefix(1);
  }
  return std::optional<uint64_t>(value);
}

}  // namespace

ByteRangeAnswer answer_byte_range(std::string_view header, uint64_t size) {
  using Kind = ByteRangeAnswer::Kind;
  std::string_view rest = header;
  if (!unit_is_bytes(rest)) return {};
  skip_spaces(rest);
  if (rest.empty()) return {};

  const ByteRangeAnswer unsatisfiable{Kind::unsatisfiable, 0, 0};
  size_t satisfiable = 0;
  ByteRangeAnswer answer{Kind::part, 0, 0};
  while (true) {
    skip_spaces(rest);
    const auto first = take_number(rest);
    if (!first) return unsatisfiable;
    skip_spaces(rest);
    if (rest.empty() || rest.front() != '-') return unsatisfiable;
    rest.remove_prefix(1);
    skip_spaces(rest);
    const auto last = take_number(rest);
    if (!last) return unsatisfiable;
    skip_spaces(rest);
    // A dash with no number on either side, as in "bytes=-", is malformed.
    if (!*first && !*last) return unsatisfiable;

    // A range with its end before its start selects nothing; the others are kept.
    uint64_t start = 0;
    uint64_t end = size == 0 ? 0 : size - 1;
    bool usable = true;
    // Suffix range: for a size of 1000, "-500" gives 500 to 999, and "-2000" gives 0 to 999. "-0"
    // puts start at size, so it selects nothing.
    if (!*first) {
      const uint64_t suffix = **last;
      start = suffix < size ? size - suffix : 0;
      if (suffix == 0) start = size;
    } else {
      start = **first;
      if (*last) {
        if (**last < start) usable = false;
        // An end past the object is clipped: "500-5000" on 1000 bytes gives 500 to 999.
        if (**last < end) end = **last;
      }
    }
    // An empty object can satisfy only a range that starts at 0, such as "0-"; that range is then
    // answered whole below.
    if (usable && (start < size || (size == 0 && start == 0))) {
      if (++satisfiable == 1) answer = {Kind::part, start, end};
    }

    if (rest.empty()) break;
    if (rest.front() != ',') return unsatisfiable;
    rest.remove_prefix(1);
  }
  if (satisfiable == 0) return unsatisfiable;
  if (satisfiable > 1 || size == 0) return {};
  return answer;
}

}  // namespace tavro::backend

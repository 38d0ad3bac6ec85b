/*
 * Reads the hexadecimal digits of percent-escapes; for "%2F", read_hex_digits(text, 1, 2, v) gives
 * 2*16+15 = 47.
 */
#include "net/hex_escape.h"

namespace tavro::net {

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool read_hex_digits(std::string_view text, std::size_t at, std::size_t count, unsigned& value) {
  // Written as count > size - at so that at + count cannot overflow.
  if (at > text.size() || count > text.size() - at) return false;
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int digit = hex_digit_value(text[at + i]);
    if (digit < 0) return false;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return true;
}

}  // namespace tavro::net

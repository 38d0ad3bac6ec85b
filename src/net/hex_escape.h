#pragma once
// The hexadecimal digits of percent-escapes, shared by the shell's and the backend's URL
// decoding (which differ in what they do around them).

#include <cstddef>
#include <string_view>

namespace tavro::net {

// 0-15, or -1 for a character that is not a hexadecimal digit.
int hex_digit_value(char c);
// The value of the `count` hexadecimal digits at `at`; false when the text holds fewer there.
bool read_hex_digits(std::string_view text, std::size_t at, std::size_t count, unsigned& value);

}  // namespace tavro::net

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavro::backend {

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when malformed.
size_t decode_utf8(std::string_view text, size_t i, char32_t& cp);
void append_utf8(std::string& out, char32_t cp);

bool is_valid_utf8(std::string_view text);

}  // namespace tavro::backend

/*
 * Decodes and encodes single UTF-8 sequences by hand. A whole string is validated by decoding it
 * one sequence at a time until a sequence fails or the end is reached.
 */
#include "util/utf8.h"

namespace tavro::backend {

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when malformed.
size_t decode_utf8(std::string_view text, size_t i, char32_t& cp) {
  // Precondition: i < text.size(), since text[i] is read before any bound check.
  const auto b0 = static_cast<unsigned char>(text[i]);
  size_t len = 0;
  // The lead byte gives the length: 0xxxxxxx means one byte, 110xxxxx two, 1110xxxx three and
  // 11110xxx four. A lone continuation byte or 0xF8–0xFF is malformed.
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    cp = b0 & 0x1F;
    len = 2;
  } else if ((b0 & 0xF0) == 0xE0) {
    cp = b0 & 0x0F;
    len = 3;
  } else if ((b0 & 0xF8) == 0xF0) {
    cp = b0 & 0x07;
    len = 4;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is malformed rather than read past the end.
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return len;
}

// The length is chosen by cp's range; for example, U+00E9 becomes C3 A9 and U+20AC becomes E2 82
// AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_valid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    const size_t len = decode_utf8(text, i, cp);
    // A single malformed sequence anywhere makes the whole text invalid; empty text is valid.
    if (len == 0) return false;
    i += len;
  }
  return true;
}

}  // namespace tavro::backend

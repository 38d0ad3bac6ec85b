/*
 * Writes text as a quoted JSON string. Runs of plain ASCII are copied in bulk, while quotes,
 * backslashes and control bytes are escaped. Bytes from 0x80 up are checked one sequence at a time
 * with decode_utf8, and each malformed byte becomes U+FFFD.
 */
#include "util/json_text.h"

#include "util/utf8.h"

namespace tavro::backend {

void append_json_string(std::string& out, std::string_view text) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    // Runs of characters that stand as they are go in whole: most of a row's text is such a run.
    size_t plain = i;
    while (plain < text.size()) {
      const auto c = static_cast<unsigned char>(text[plain]);
      // A byte ends the run if it needs escaping or may start a multi-byte sequence; 0x7F still
      // passes as it is.
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
      ++plain;
    }
    if (plain > i) {
      out.append(text.data() + i, plain - i);
      i = plain;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        ++i;
        continue;
      case '\\':
        out += "\\\\";
        ++i;
        continue;
      case '\n':
        out += "\\n";
        ++i;
        continue;
      case '\r':
        out += "\\r";
        ++i;
        continue;
      case '\t':
        out += "\\t";
        ++i;
        continue;
      case '\b':
        out += "\\b";
        ++i;
        continue;
      case '\f':
        out += "\\f";
        ++i;
        continue;
      default:
        break;
    }
    if (c < 0x20) {
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 0xF];
      ++i;
      continue;
    }
    char32_t cp = 0;
    const size_t len = decode_utf8(text, i, cp);
    // Only the first byte of a bad sequence is replaced and decoding resumes at the next byte, so
    // two stray continuation bytes give two replacement characters.
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
  out += '"';
}

std::string json_string(std::string_view text) {
  std::string out;
  // Room for the text and its two quotes; escapes can still make it grow.
  out.reserve(text.size() + 2);
  append_json_string(out, text);
  return out;
}

}  // namespace tavro::backend

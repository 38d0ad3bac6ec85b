/*
 * Decodes percent escapes, and splits query strings into decoded name/value pairs.
 */
#include "http/url.h"

#include <set>

#include "net/hex_escape.h"

namespace tavro::backend {
namespace {

using tavro::net::read_hex_digits;

// Writes one code point as UTF-8 in one to three bytes; a %u escape carries four hex digits, so
// the value never exceeds 0xFFFF. For example, 0xE9 becomes C3 A9.
void append_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string decode_url(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    unsigned value = 0;
    // %uXXXX is tried before %XX; `i += 5` plus the loop's step passes the whole six-character
    // escape.
    if (c == '%' && i + 1 < text.size() && text[i + 1] == 'u' && read_hex_digits(text, i + 2, 4, value)) {
      append_utf8(out, value);
      i += 5;
    } else if (c == '%' && read_hex_digits(text, i + 1, 2, value)) {
      // Any byte value can come out, 0x00 included; `i += 2` plus the loop's step passes all three
      // characters.
      out += static_cast<char>(value);
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

QueryPairs parse_query(std::string_view query) {
  QueryPairs out;
  // Duplicates are checked on the raw, undecoded pair, so "a=1" and "a=%31" both go in, while a
  // second "a=1" is skipped.
  std::set<std::string_view> seen;
  size_t start = 0;
  // The bound includes size, so a query ending in '&' yields one last empty piece, which is
  // skipped.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(start, end - start);
    start = end + 1;
    if (pair.empty() || !seen.insert(pair).second) continue;
    const size_t eq = pair.find('=');
    const std::string_view name = pair.substr(0, eq);
    if (name.empty()) continue;
    out.emplace(decode_url(name, true), eq == std::string_view::npos ? "" : decode_url(pair.substr(eq + 1), true));
  }
  return out;
}

}  // namespace tavro::backend

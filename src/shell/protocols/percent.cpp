/*
 * Percent-decoding and encoding of URL components; both decoders share one pass that turns each
 * valid escape into its byte and copies everything else as it is.
 */
#include "shell/protocols/percent.h"

#include <glib.h>

#include "net/hex_escape.h"

namespace shell {

namespace {
// Example: "a%2Fb" becomes "a/b"; "100%" and "%zz" are copied unchanged and set malformed when it
// is given.
std::string decode_raw(std::string_view text, bool* malformed) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned byte = 0;
    if (text[i] == '%' && tavro::net::read_hex_digits(text, i + 1, 2, byte)) {
      out.push_back(static_cast<char>(byte));
      // Skips the two digits consumed with the '%'.
      i += 2;
      continue;
    }
    if (text[i] == '%' && malformed) *malformed = true;
    out.push_back(text[i]);
  }
  return out;
}
}  // namespace

std::string percent_decode_lossy(std::string_view text) {
  std::string raw = decode_raw(text, nullptr);
  gchar* valid = g_utf8_make_valid(raw.data(), static_cast<gssize>(raw.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

// out is assigned even when false is returned.
bool percent_decode(std::string_view text, std::string& out) {
  bool malformed = false;
  out = decode_raw(text, &malformed);
  return !malformed;
}

std::string percent_encode_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unreserved characters pass through; every other byte, including each byte of a UTF-8 sequence,
  // becomes %XX in uppercase: "a b/é" gives "a%20b%2F%C3%A9".
  for (unsigned char c : text) {
    bool plain = g_ascii_isalnum(c) || c == '-' || c == '_' || c == '.' || c == '!' || c == '~' || c == '*' ||
                 c == '\'' || c == '(' || c == ')';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace shell

/*
 * Converts between raw bytes and unpadded URL-safe base64 through libsodium. Buffers are sized
 * from the input length and then trimmed to what the library actually wrote.
 */
#include "util/base64.h"

#include <sodium.h>

namespace tavro::backend {

std::string base64url_encode(std::string_view bytes) {
  if (bytes.empty()) return {};
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  // sodium_bin2base64 ends its output with a NUL, so cutting at the first NUL leaves only the
  // encoded characters.
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

bool base64url_decode(std::string_view text, std::string& out) {
  // Decoding never yields more bytes than there are input characters, so the text's length is room
  // enough.
  out.assign(text.size(), '\0');
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      end != text.data() + text.size()) {
    out.clear();
    return false;
  }
  out.resize(len);
  return true;
}

}  // namespace tavro::backend

/*
 * Fills 16 bytes from getrandom, retrying after interrupts and short reads, then sets the version
 * and variant bits. It writes the bytes as lowercase hex with hyphens before bytes 4, 6, 8 and 10,
 * which gives the 36-character 8-4-4-4-12 form.
 */
#include "app/discord/uuid.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace app::discord {

std::optional<std::string> random_uuid_v4() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    filled += static_cast<std::size_t>(got);
  }
  bytes[6] = (bytes[6] & 0x0f) | 0x40;  // version 4
  bytes[8] = (bytes[8] & 0x3f) | 0x80;  // RFC 4122 variant

  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0x0f]);
  }
  return text;
}

}  // namespace app::discord

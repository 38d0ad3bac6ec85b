#pragma once
// Discord's local RPC framing: a little-endian 32-bit operation code and payload length,
// then the payload (UTF-8 JSON).

#include <cstdint>
#include <string>
#include <string_view>

namespace app::discord {

enum class Opcode : std::uint32_t { Handshake = 0, Frame = 1, Close = 2, Ping = 3, Pong = 4 };

inline constexpr std::size_t kFrameHeaderSize = 8;

std::string encode_frame(Opcode opcode, std::string_view payload);

struct FrameHeader {
  std::uint32_t opcode = 0;
  std::uint32_t length = 0;
};
FrameHeader decode_frame_header(const unsigned char (&bytes)[kFrameHeaderSize]);

}  // namespace app::discord

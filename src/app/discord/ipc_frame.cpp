/*
 * Turns an opcode and payload into one frame and reads a frame header back, both through the
 * little-endian helpers below. Example: opcode 1 with a 3-byte payload encodes as bytes 01 00 00
 * 00 03 00 00 00, followed by the payload.
 */
#include "app/discord/ipc_frame.h"

namespace app::discord {
namespace {

void put_le32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

std::uint32_t get_le32(const unsigned char* bytes) {
  return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
         std::uint32_t(bytes[3]) << 24;
}

}  // namespace

std::string encode_frame(Opcode opcode, std::string_view payload) {
  std::string frame;
  frame.reserve(kFrameHeaderSize + payload.size());
  put_le32(frame, static_cast<std::uint32_t>(opcode));
  put_le32(frame, static_cast<std::uint32_t>(payload.size()));
  frame.append(payload);
  return frame;
}

FrameHeader decode_frame_header(const unsigned char (&bytes)[kFrameHeaderSize]) {
  return FrameHeader{get_le32(bytes), get_le32(bytes + 4)};
}

}  // namespace app::discord

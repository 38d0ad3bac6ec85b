#pragma once
// minisign signatures (Ed25519 over the file, or over its BLAKE2b-512 hash), with the
// trusted comment's global signature checked as well.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "shell/core/result.h"

namespace shell::plugins::updater {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// The configured form: standard base64 (padding optional) of the whole two-line public key
// file. The bare key line ("RW...") is accepted too.
Result<MinisignPublicKey> parse_public_key(std::string_view text);

// `signature` is the .sig file, as text or as base64 of that text. The verified trusted
// comment (without its "trusted comment: " label) on success.
Result<std::string> verify_minisign(const MinisignPublicKey& key, std::string_view signature,
                                    std::span<const std::uint8_t> message);

// Standard base64, padded or not, whitespace ignored.
Result<std::string> decode_base64(std::string_view text);

}  // namespace shell::plugins::updater

/*
 * Hashes bytes with SHA-256 and returns the 32-byte digest as 64 lowercase hex characters.
 */
#include "util/sha256.h"

#include <sodium.h>

namespace tavro::backend {

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // One extra byte holds the NUL that sodium_bin2hex writes after the digits.
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

}  // namespace tavro::backend

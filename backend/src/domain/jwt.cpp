/*
 * Signs and checks HS256 tokens. sign joins the base64url header and compact JSON claims, then
 * appends the HMAC of that text. verify splits a token into exactly three parts and checks the
 * header's alg. It then recomputes the HMAC over the received text and reads the claims only after
 * that.
 */
#include "domain/jwt.h"

#include <sodium.h>

#include "util/base64.h"

namespace tavro::backend {

std::string JwtSigner::mac(std::string_view signing_input) const {
  crypto_auth_hmacsha256_state state;
  unsigned char out[crypto_auth_hmacsha256_BYTES];
  // The whole secret is the HMAC key; the result is 32 raw bytes, not text.
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(secret_.data()), secret_.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(signing_input.data()),
                                signing_input.size());
  crypto_auth_hmacsha256_final(&state, out);
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

std::string JwtSigner::sign(const nlohmann::json& claims) const {
  const std::string header = R"({"alg":"HS256","typ":"JWT"})";
  std::string input = base64url_encode(header) + "." +
                      base64url_encode(claims.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  const std::string signature = base64url_encode(mac(input));
  return input + "." + signature;
}

JwtSigner::Check JwtSigner::verify(std::string_view token, nlohmann::json& claims, int64_t now_seconds) const {
  const size_t first = token.find('.');
  if (first == std::string_view::npos) return Check::malformed;
  const size_t second = token.find('.', first + 1);
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) {
    return Check::malformed;
  }
  std::string header_raw, payload_raw, signature;
  if (!base64url_decode(token.substr(0, first), header_raw) ||
      !base64url_decode(token.substr(first + 1, second - first - 1), payload_raw) ||
      !base64url_decode(token.substr(second + 1), signature)) {
    return Check::malformed;
  }
  const auto header = nlohmann::json::parse(header_raw, nullptr, false);
  // Any alg but HS256, such as "none", is refused before the MAC is computed.
  if (!header.is_object() || !header.contains("alg") || header["alg"] != "HS256") {
    return Check::bad_signature;
  }
  // The MAC covers the first two parts exactly as received, not a re-encoding of them.
  const std::string expected = mac(token.substr(0, second));
  // The length test comes first because sodium_memcmp compares a fixed count of bytes in constant
  // time.
  if (signature.size() != expected.size() || sodium_memcmp(signature.data(), expected.data(), expected.size()) != 0) {
    return Check::bad_signature;
  }
  auto payload = nlohmann::json::parse(payload_raw, nullptr, false);
  if (!payload.is_object()) return Check::malformed;
  // exp must be an integer strictly after now, so an exp equal to now_seconds counts as expired.
  if (!payload.contains("exp") || !payload["exp"].is_number_integer() || payload["exp"].get<int64_t>() <= now_seconds) {
    return Check::expired;
  }
  claims = std::move(payload);
  return Check::valid;
}

}  // namespace tavro::backend

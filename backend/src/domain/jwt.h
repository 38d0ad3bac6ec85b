#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "util/failure.h"

namespace tavro::backend {

// HS256 tokens in the form the client library decodes.
class JwtSigner {
 public:
  explicit JwtSigner(std::string secret) : secret_(std::move(secret)) {}
  std::string sign(const nlohmann::json& claims) const;
  // Checks the signature and the expiry; the claims come back only when both hold.
  enum class Check { valid, malformed, bad_signature, expired };
  Check verify(std::string_view token, nlohmann::json& claims, int64_t now_seconds) const;

 private:
  std::string mac(std::string_view signing_input) const;
  std::string secret_;
};

}  // namespace tavro::backend

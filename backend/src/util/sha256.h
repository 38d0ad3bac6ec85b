/*
 * Declares the hex SHA-256 digest of a byte string.
 */
#pragma once

#include <string>
#include <string_view>

namespace tavro::backend {

std::string sha256_hex(std::string_view bytes);

}  // namespace tavro::backend

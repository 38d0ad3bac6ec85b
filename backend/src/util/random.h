#pragma once

#include <cstddef>
#include <string>

namespace tavro::backend {

std::string random_uuid_v4();
std::string random_token(size_t bytes);  // base64url, unpadded

}  // namespace tavro::backend

#pragma once

#include <string>
#include <string_view>

namespace tavro::backend {

// base64url without padding, as tokens carry it.
std::string base64url_encode(std::string_view bytes);
bool base64url_decode(std::string_view text, std::string& out);

}  // namespace tavro::backend

#pragma once
// Percent-encoding of URL components.

#include <string>
#include <string_view>

namespace shell {

// Invalid UTF-8 in the decoded bytes becomes U+FFFD; a stray '%' stays as it is.
std::string percent_decode_lossy(std::string_view text);
// Raw percent-decoding; false on a malformed escape.
bool percent_decode(std::string_view text, std::string& out);
// Encodes like encodeURIComponent.
std::string percent_encode_component(std::string_view text);

}  // namespace shell

#pragma once

#include <string>
#include <string_view>

namespace tavro::backend {

// JSON string literal (with quotes). Invalid UTF-8 becomes U+FFFD so output is always valid JSON.
void append_json_string(std::string& out, std::string_view text);
std::string json_string(std::string_view text);

}  // namespace tavro::backend

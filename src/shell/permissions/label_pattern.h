#pragma once
#include <string_view>

namespace shell::permissions {

// Window and web-view label patterns: "*" any run, "?" one character, all else literal.
bool label_pattern_match(std::string_view pattern, std::string_view label);

}  // namespace shell::permissions

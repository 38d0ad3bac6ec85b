#pragma once
#include <string_view>

namespace shell {
// Writes one line to standard error and ends the process with status 101.
[[noreturn]] void fatal(std::string_view message);
}  // namespace shell

#pragma once
#include <string_view>

namespace shell {
// The Content-Type for a file name, by its extension.
std::string_view mime_type_for(std::string_view file_name);
}  // namespace shell

#pragma once
#include <string>
#include <string_view>

#include "shell/ipc/invoke.h"

namespace shell::plugins {

// "*" matches any run of characters; the whole address must match.
bool url_pattern_match(std::string_view pattern, std::string_view url);

// The call's scope decides which addresses may be opened: an {"url": pattern} allow entry
// must match and no deny entry may. An empty scope opens nothing.
bool url_allowed(const CommandScope& scope, const std::string& url);

}  // namespace shell::plugins

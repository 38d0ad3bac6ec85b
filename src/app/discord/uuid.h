#pragma once

#include <optional>
#include <string>

namespace app::discord {

// A random (version 4) UUID in its 36-character hyphenated form; none when the system
// has no randomness to give.
std::optional<std::string> random_uuid_v4();

}  // namespace app::discord

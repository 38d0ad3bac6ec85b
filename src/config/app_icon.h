#pragma once
#include <cstdint>
#include <span>

namespace config {
// icons/icon.png, compiled in.
std::span<const std::uint8_t> app_icon_png();
}  // namespace config

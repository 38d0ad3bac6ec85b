#pragma once
// Everything the shell's run needs that is fixed at build time.

#include <cstdint>
#include <memory>
#include <span>

#include "shell/core/authority.h"
#include "shell/core/config.h"
#include "shell/protocols/assets.h"

namespace shell {

struct Context {
  ApplicationConfig config;
  PackageDetails package;
  std::span<const std::uint8_t> window_icon_png;  // empty: the window has no icon
  std::unique_ptr<CommandAuthority> authority;
  const AssetTable* assets = nullptr;
};

}  // namespace shell

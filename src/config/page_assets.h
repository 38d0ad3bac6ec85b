#pragma once
#include "shell/protocols/assets.h"

namespace config {
// The page's build output, compiled in by tools/embed_assets.
const shell::AssetTable& page_assets();
}  // namespace config

#pragma once
// The permission authority of the main window's pages.

#include <memory>

#include "shell/authority.h"

namespace shell::permissions {

std::unique_ptr<shell::CommandAuthority> make_main_authority();

}  // namespace shell::permissions

#pragma once
// Stands in until the permission set is linked in: only the event plugin, only window "main",
// only the app's own pages.

#include <memory>

#include "shell/core/authority.h"

namespace config {
std::unique_ptr<shell::CommandAuthority> make_temporary_authority();
}

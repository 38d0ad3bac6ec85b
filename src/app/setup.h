#pragma once
// The program's one-time setup inside the running shell (defined with the now-playing code).

#include "shell/core/app_handle.h"
#include "shell/core/result.h"

namespace app {

shell::Result<void> setup_app(shell::AppHandle& app);

}  // namespace app

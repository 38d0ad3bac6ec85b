#pragma once
// The program's own commands, reached from the page by name without a plugin prefix.

#include "shell/core/app_handle.h"
#include "shell/ipc/invoke.h"

namespace app {

// True when `call.command` is one of the program's commands; it has then answered the call.
bool handle_invoke(shell::Invoke& call, shell::AppHandle& app);

}  // namespace app

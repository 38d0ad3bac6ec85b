#pragma once
#include <filesystem>

#include "shell/core/path_scope.h"
#include "shell/ipc/invoke.h"

namespace shell::plugins {

// A path is reachable when the plugin's run-time scope or the call's scope (command scope
// plus the plugin's global scope) allows it and the call's deny entries do not name it.
// Scope entries are path patterns, as text or as {"path": pattern}.
bool fs_path_allowed(const PathScope& run_time_scope, const CommandScope& call_scope,
                     const std::filesystem::path& path);

}  // namespace shell::plugins

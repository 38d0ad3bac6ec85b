#pragma once
// The application context, built from the configuration compiled into the program.

#include "build_settings.h"
#include "shell/core/context.h"

namespace config {

// The update plugin's settings block: {"endpoints": [url], "pubkey": ..., "windows": {"installMode"}}.
shell::Json updater_settings();
inline constexpr const char* kVersion = settings::kVersion;

// `assets` moves into the context. Fails when a stored value does not parse.
shell::Result<shell::Context> create_context(const shell::AssetTable& assets);

// Builds the context on a thread with an 8 MiB stack and waits for it; a failure of that
// thread ends the process with one line on standard error and status 101.
shell::Context create_context_on_thread(const shell::AssetTable& assets);

}  // namespace config

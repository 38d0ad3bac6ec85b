#pragma once
// Replacing the installed program with a verified payload.

#include <filesystem>
#include <span>

#include "shell/core/result.h"

namespace shell::plugins::updater {

// Writes `payload` beside `target`, syncs it, gives it the target's permissions (or 0755) and
// renames it over the target, so a crash leaves either the old or the new file, never half.
Result<void> install_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> payload);

// The running program's own file, symlinks resolved; to be read before any installation.
Result<std::filesystem::path> installed_executable();

}  // namespace shell::plugins::updater

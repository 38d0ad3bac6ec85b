#pragma once
#include <filesystem>

#include "shell/core/result.h"
#include "shell/ipc/invoke.h"

namespace shell::plugins {

// The whole file as it reads to its end now, however its size changes meanwhile.
Result<ByteBuffer> read_whole_file(const std::filesystem::path& path);

}  // namespace shell::plugins

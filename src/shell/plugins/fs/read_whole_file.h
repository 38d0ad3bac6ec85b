#pragma once
#include <filesystem>

#include "shell/invoke.h"
#include "shell/result.h"

namespace shell::plugins {

Result<Bytes> read_whole_file(const std::filesystem::path& path);

}  // namespace shell::plugins

#pragma once
#include "shell/core/app_handle.h"
#include "shell/core/json.h"
#include "shell/core/result.h"

namespace shell::plugins {

// The page's `options` of "open": {multiple, filters: [{name, extensions}], title}.
Result<FileDialogOptions> parse_open_options(const Json& args);

// null when nothing was picked, one path, or every path when several may be picked.
Json open_answer(const std::vector<std::string>& picked, bool multiple);

}  // namespace shell::plugins

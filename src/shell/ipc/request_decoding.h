#pragma once
// A bridge request's address and body as a command name and its argument object. Whatever the
// bytes, decoding ends in a value or in the rejection text the page gets.

#include <cstddef>
#include <string>
#include <string_view>

#include "shell/core/json.h"
#include "shell/core/result.h"
#include "shell/ipc/invoke.h"

namespace shell {

// Deeper bodies are refused before anything copies or prints them recursively.
inline constexpr std::size_t kMaxArgsDepth = 64;

// "/<percent-encoded command>" to the command's name.
Result<std::string> decode_command(std::string_view path);

// The body as JSON; an empty body is the empty object. A failure inside a member of the top
// object names that member as the parameter.
Result<Json> decode_args(std::string_view command, const Bytes& body);

}  // namespace shell

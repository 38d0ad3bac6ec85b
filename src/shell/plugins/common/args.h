/*
 * Each helper reads one named member of a command's JSON args and checks its type. When the member
 * is missing or wrong, it returns an error whose text names the key and the command, e.g. "invalid
 * args `event` for command `emit`: missing".
 */
#pragma once
// Reading a command's arguments, with the rejection text the page gets when one is wrong.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/core/json.h"
#include "shell/core/result.h"

namespace shell::plugins {

inline Error invalid_arg(std::string_view command, std::string_view key, std::string_view why) {
  return make_error("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                    "`: " + std::string(why));
}

inline Result<std::string> string_arg(const Json& args, std::string_view command,
                                      std::string_view key) {
  // Args that are not an object count as missing the key, so they never reach at().
  if (!args.is_object() || !args.contains(key)) return invalid_arg(command, key, "missing");
  const Json& v = args.at(std::string(key));
  if (!v.is_string()) return invalid_arg(command, key, "expected a string");
  return v.get<std::string>();
}

inline Result<std::uint32_t> id_arg(const Json& args, std::string_view command,
                                    std::string_view key) {
  if (!args.is_object() || !args.contains(key)) return invalid_arg(command, key, "missing");
  const Json& v = args.at(std::string(key));
  // is_number_unsigned is false for negatives and fractions. The upper bound rejects 4294967296
  // rather than letting the narrowing get truncate it.
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() > UINT32_MAX)
    return invalid_arg(command, key, "expected a whole number from 0 to 4294967295");
  return v.get<std::uint32_t>();
}

}  // namespace shell::plugins

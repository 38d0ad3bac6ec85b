/*
 * Inline readers for a command's JSON argument object. Each typed reader finds the member through
 * arg_member, checks its type and, on a missing key or wrong type, returns an invalid_argument
 * error naming the parameter and the command. An example: invalid args `path` for command
 * `read_file`: missing required key path.
 */
#pragma once
// Reading a command's arguments, for the plugins and the program's own commands alike, with
// the rejection text the page gets when one is wrong: it names the command and the parameter.

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/core/json.h"
#include "shell/core/result.h"

namespace shell {

// The wording of a value of the wrong type: "integer `1`", "string \"true\"", "null".
inline std::string describe_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      // Dumped with JSON quoting and the replace handler, so a string holding invalid UTF-8 is
      // described instead of making dump throw.
      return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      // Containers are named by kind only; their contents never go into the message.
      return "sequence";
    case Json::value_t::object:
      return "map";
    // Reached for the remaining JSON kinds, such as binary values.
    default:
      return "value";
  }
}

inline Error invalid_arg(std::string_view command, std::string_view key, std::string_view why) {
  return make_error(ErrorKind::invalid_argument, "invalid args `" + std::string(key) + "` for command `" +
                                                     std::string(command) + "`: " + std::string(why));
}

// The member `key` of the arguments, or the rejection for its absence.
inline Result<const Json*> arg_member(const Json& args, std::string_view command, std::string_view key) {
  // Arguments that are not an object (an array, null) report every key as missing.
  if (args.is_object()) {
    auto it = args.find(key);
    // The pointer aims into args and is valid only while args lives unchanged.
    if (it != args.end()) return &*it;
  }
  return invalid_arg(command, key, "missing required key " + std::string(key));
}

inline Result<std::string> string_arg(const Json& args, std::string_view command, std::string_view key) {
  auto member = arg_member(args, command, key);
  if (!member) return member.error();
  const Json& v = *member.value();
  if (!v.is_string()) return invalid_arg(command, key, "invalid type: " + describe_value(v) + ", expected a string");
  return v.get<std::string>();
}

inline Result<bool> bool_arg(const Json& args, std::string_view command, std::string_view key) {
  auto member = arg_member(args, command, key);
  if (!member) return member.error();
  const Json& v = *member.value();
  if (!v.is_boolean()) return invalid_arg(command, key, "invalid type: " + describe_value(v) + ", expected a boolean");
  return v.get<bool>();
}

inline Result<std::uint32_t> id_arg(const Json& args, std::string_view command, std::string_view key) {
  auto member = arg_member(args, command, key);
  if (!member) return member.error();
  const Json& v = *member.value();
  // Only unsigned integers pass: -1 and 1.0 fail the type check. 4294967296 fails the range check,
  // while 7 and 4294967295 pass.
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() > UINT32_MAX)
    return invalid_arg(command, key, "expected a whole number from 0 to 4294967295");
  return v.get<std::uint32_t>();
}

inline Result<double> number_arg(const Json& args, std::string_view command, std::string_view key) {
  auto member = arg_member(args, command, key);
  if (!member) return member.error();
  const Json& v = *member.value();
  // Integers are accepted too and converted to double, so values beyond 2^53 may lose precision.
  if (!v.is_number()) return invalid_arg(command, key, "invalid type: " + describe_value(v) + ", expected a number");
  return v.get<double>();
}

}  // namespace shell

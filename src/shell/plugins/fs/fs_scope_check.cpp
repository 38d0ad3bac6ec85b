/*
 * Decides whether a file path may be read. Relative paths and paths with any ".." component are
 * refused first. The normalized text is then checked against the deny patterns before the run-time
 * scope or an allow pattern can admit it, so a deny entry outweighs both.
 */
#include "shell/plugins/fs/fs_scope_check.h"

#include <optional>
#include <string>

namespace shell::plugins {
namespace {

// Entries that are neither text nor an object with a string "path" yield no pattern, so they are
// skipped rather than matching.
std::optional<std::string> entry_pattern(const Json& entry) {
  if (entry.is_string()) return entry.get<std::string>();
  if (entry.is_object() && entry.contains("path") && entry["path"].is_string()) return entry["path"].get<std::string>();
  return std::nullopt;
}

bool any_matches(const std::vector<Json>& entries, const std::string& path) {
  for (const Json& entry : entries) {
    auto pattern = entry_pattern(entry);
    if (pattern && glob_match(*pattern, path)) return true;
  }
  return false;
}

}  // namespace

bool fs_path_allowed(const PathScope& run_time_scope, const CommandScope& call_scope,
                     const std::filesystem::path& path) {
  if (!path.is_absolute()) return false;
  for (const auto& part : path)
    if (part == "..") return false;
  const std::string text = path.lexically_normal().string();
  if (any_matches(call_scope.deny, text)) return false;
  return run_time_scope.is_allowed(path) || any_matches(call_scope.allow, text);
}

}  // namespace shell::plugins

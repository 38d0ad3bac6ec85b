/*
 * Checks whether an absolute path is inside a scope of glob patterns and exact paths. Both lists
 * are guarded by one mutex, so they can grow while other threads check.
 */
#include "shell/core/path_scope.h"

#include <algorithm>

#include "shell/core/wildcard.h"

namespace shell {

namespace {

// This looks at the raw components, before normalising. Otherwise "/a/../etc" would fold to "/etc"
// and could pass a pattern.
bool climbs(const std::filesystem::path& path) {
  return std::any_of(path.begin(), path.end(), [](const auto& part) { return part == ".."; });
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view path) { return wildcard_match(pattern, path, kPathGlob); }

PathScope::PathScope(std::vector<std::string> patterns) : patterns_(std::move(patterns)) {}

void PathScope::allow_pattern(std::string pattern) {
  std::lock_guard lock(mutex_);
  patterns_.push_back(std::move(pattern));
}

void PathScope::allow_path(const std::filesystem::path& path) {
  // Normalised outside the lock and stored once, so "/u//f" and "/u/./f" both become "/u/f".
  std::string normal = path.lexically_normal().string();
  std::lock_guard lock(mutex_);
  if (std::find(paths_.begin(), paths_.end(), normal) == paths_.end()) paths_.push_back(std::move(normal));
}

bool PathScope::is_allowed(const std::filesystem::path& path) const {
  if (!path.is_absolute() || climbs(path)) return false;
  std::string normal = path.lexically_normal().string();
  std::lock_guard lock(mutex_);
  // Exact paths are checked first; the patterns are then tried in order.
  if (std::find(paths_.begin(), paths_.end(), normal) != paths_.end()) return true;
  return std::any_of(patterns_.begin(), patterns_.end(),
                     [&](const std::string& pattern) { return glob_match(pattern, normal); });
}

}  // namespace shell

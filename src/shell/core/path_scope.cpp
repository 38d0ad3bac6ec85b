#include "shell/core/path_scope.h"

#include <algorithm>

namespace shell {

namespace {

// Backtracking matcher; `**` may also swallow the '/' that follows it, so "a/**/b" matches "a/b".
bool match_from(std::string_view p, std::string_view s) {
  while (!p.empty()) {
    if (p.starts_with("**")) {
      std::string_view rest = p.substr(2);
      if (rest.starts_with('/') && match_from(rest.substr(1), s)) return true;
      for (std::size_t i = 0; i <= s.size(); ++i) {
        if (match_from(rest, s.substr(i))) return true;
      }
      return false;
    }
    if (p.front() == '*') {
      std::string_view rest = p.substr(1);
      for (std::size_t i = 0; i <= s.size(); ++i) {
        if (match_from(rest, s.substr(i))) return true;
        if (i < s.size() && s[i] == '/') break;
      }
      return false;
    }
    if (s.empty()) return false;
    if (p.front() == '?') {
      if (s.front() == '/') return false;
    } else if (p.front() != s.front()) {
      return false;
    }
    p.remove_prefix(1);
    s.remove_prefix(1);
  }
  return s.empty();
}

bool climbs(const std::filesystem::path& path) {
  return std::any_of(path.begin(), path.end(), [](const auto& part) { return part == ".."; });
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view path) { return match_from(pattern, path); }

PathScope::PathScope(std::vector<std::string> patterns) : patterns_(std::move(patterns)) {}

void PathScope::allow_pattern(std::string pattern) {
  std::lock_guard lock(mutex_);
  patterns_.push_back(std::move(pattern));
}

void PathScope::allow_path(const std::filesystem::path& path) {
  std::string normal = path.lexically_normal().string();
  std::lock_guard lock(mutex_);
  if (std::find(paths_.begin(), paths_.end(), normal) == paths_.end()) paths_.push_back(std::move(normal));
}

bool PathScope::is_allowed(const std::filesystem::path& path) const {
  if (!path.is_absolute() || climbs(path)) return false;
  std::string normal = path.lexically_normal().string();
  std::lock_guard lock(mutex_);
  if (std::find(paths_.begin(), paths_.end(), normal) != paths_.end()) return true;
  return std::any_of(patterns_.begin(), patterns_.end(),
                     [&](const std::string& pattern) { return glob_match(pattern, normal); });
}

}  // namespace shell

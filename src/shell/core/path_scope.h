#pragma once
// A run-time set of paths a page may reach: glob patterns ("**" is every path) plus
// single files added while the program runs. Thread-safe.

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace shell {

class PathScope {
 public:
  PathScope() = default;
  explicit PathScope(std::vector<std::string> patterns);

  void allow_pattern(std::string pattern);
  void allow_path(const std::filesystem::path& path);
  // Refuses relative paths and paths with ".." components before any pattern is consulted.
  bool is_allowed(const std::filesystem::path& path) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> patterns_;
  std::vector<std::string> paths_;
};

// Glob match over '/'-separated paths: "*" within one component, "**" across components.
bool glob_match(std::string_view pattern, std::string_view path);

}  // namespace shell

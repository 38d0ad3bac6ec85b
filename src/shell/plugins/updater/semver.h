#pragma once
// Semantic versions as release feeds write them: MAJOR.MINOR.PATCH[-pre][+build].

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/result.h"

namespace shell::plugins::updater {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
  std::string build;                     // kept, but never compared
};

// A leading "v" is accepted ("v1.2.3").
Result<Version> parse_version(std::string_view text);

// Precedence: negative, zero or positive. Build metadata is ignored.
int compare_versions(const Version& a, const Version& b);

}  // namespace shell::plugins::updater

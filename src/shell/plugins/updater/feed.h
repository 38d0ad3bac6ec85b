#pragma once
// The update feed document (see docs/update-feed.md).

#include <optional>
#include <string>
#include <string_view>

#include "shell/plugins/updater/semver.h"
#include "shell/core/result.h"

namespace shell::plugins::updater {

struct FeedRelease {
  std::string version_text;
  Version version;
  std::string notes;
  std::string pub_date;
  std::string url;        // the payload for this platform
  std::string signature;  // minisign signature of the payload
};

// The platforms key this build looks up, e.g. "linux-x86_64".
std::string current_platform_key();

Result<FeedRelease> parse_feed(std::string_view document, std::string_view platform_key);

// Update addresses must be HTTPS; plain HTTP only to a loopback host, and only when allowed
// (test builds).
Result<void> check_update_url(std::string_view url, bool allow_loopback_http);

}  // namespace shell::plugins::updater

#pragma once
// The update feed document (see docs/update-feed.md).

#include <optional>
#include <string>
#include <string_view>

#include "shell/core/result.h"
#include "shell/plugins/updater/semver.h"

namespace shell::plugins::updater {

struct FeedRelease {
  std::string platform_key;  // the platform the entry below is for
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

// The name a release's payload is published and signed under: "tavro-" and the platform key.
std::string payload_file_name(std::string_view platform_key);

// A payload's signature vouches for one release only: its trusted comment must name the file
// and the version that the feed offers ("file:tavro-linux-x86_64 version:0.3.0"; other
// fields, such as a timestamp, may stand beside them).
Result<void> check_release_binding(std::string_view trusted_comment, const FeedRelease& release);

// Update addresses must be HTTPS; plain HTTP only to a loopback host, and only when allowed
// (test builds). The address is parsed: its host decides, never its text.
Result<void> check_update_url(std::string_view url, bool allow_loopback_http);

}  // namespace shell::plugins::updater

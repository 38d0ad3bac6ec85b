#pragma once
// The updater's steps, free of the shell: ask the feed, then fetch, verify and install.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "shell/core/json.h"
#include "shell/core/result.h"
#include "shell/plugins/updater/feed.h"
#include "shell/plugins/updater/http_fetch.h"

namespace shell::plugins::updater {

struct UpdaterConfig {
  std::string endpoint;
  std::string pubkey;
  bool allow_loopback_http = false;
};

// From the "updater" settings block; in test builds the environment may point both at a
// loopback feed (TAVRO_TEST_UPDATER_ENDPOINT, TAVRO_TEST_UPDATER_PUBKEY).
Result<UpdaterConfig> updater_config(const Json& settings);

// The feed's release when it is newer than `current_version`, else nothing.
Result<std::optional<FeedRelease>> check_for_update(const UpdaterConfig& config, const std::string& current_version,
                                                    const std::string& platform_key);

// Downloads the release's payload and installs it over `target` only if its signature
// verifies against the configured key; otherwise nothing on disk changes.
Result<void> download_and_install(const UpdaterConfig& config, const FeedRelease& release,
                                  const std::filesystem::path& target, const FetchHooks& hooks,
                                  const std::function<void()>& downloaded = {});

}  // namespace shell::plugins::updater

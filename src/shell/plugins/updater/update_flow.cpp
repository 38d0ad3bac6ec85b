/*
 * Runs an update in three calls: updater_config reads the settings, check_for_update fetches and
 * parses the feed and decides whether it is newer, and download_and_install fetches, verifies and
 * installs the payload. The payload is written over the target only after its minisign signature
 * verifies and its trusted comment names this exact release. Every error is returned as a Result
 * rather than thrown.
 */
#include "shell/plugins/updater/update_flow.h"

#include <cstdlib>
#include <span>

#include "shell/plugins/updater/installer.h"
#include "shell/plugins/updater/minisign.h"

namespace shell::plugins::updater {
namespace {

// 1 MiB limit for the feed and 1 GiB for the payload.
constexpr std::size_t kMaxFeedBytes = 1 << 20;
constexpr std::size_t kMaxPayloadBytes = std::size_t{1} << 30;

#ifdef TAVRO_TEST_BUILD
constexpr bool kTestBuild = true;
#else
constexpr bool kTestBuild = false;
#endif

}  // namespace

Result<UpdaterConfig> updater_config(const Json& settings) {
  UpdaterConfig config;
  // Only the first endpoint is used, and only if it is a string.
  if (settings.is_object() && settings.contains("endpoints") && settings["endpoints"].is_array() &&
      !settings["endpoints"].empty() && settings["endpoints"][0].is_string())
    config.endpoint = settings["endpoints"][0].get<std::string>();
  if (settings.is_object() && settings.contains("pubkey") && settings["pubkey"].is_string())
    config.pubkey = settings["pubkey"].get<std::string>();
  // In test builds, non-empty environment variables override the settings, and loopback HTTP is
  // allowed.
  if (kTestBuild) {
    if (const char* e = std::getenv("TAVRO_TEST_UPDATER_ENDPOINT"); e && *e) config.endpoint = e;
    if (const char* k = std::getenv("TAVRO_TEST_UPDATER_PUBKEY"); k && *k) config.pubkey = k;
    config.allow_loopback_http = true;
  }
  // An empty pubkey is not rejected here; download_and_install fails when it parses the key.
  if (config.endpoint.empty()) return make_error(ErrorKind::unsupported, "no update endpoint is configured");
  return config;
}

Result<std::optional<FeedRelease>> check_for_update(const UpdaterConfig& config, const std::string& current_version,
                                                    const std::string& platform_key) {
  // A malformed current version fails before any network request is made.
  auto current = parse_version(current_version);
  if (!current) return current.error();
  auto document = http_get(config.endpoint, kMaxFeedBytes, config.allow_loopback_http);
  if (!document) return document.error();
  auto release = parse_feed(document.value(), platform_key);
  if (!release) return release.error();
  // An equal or older feed version gives an empty optional, not an error; 1.2.0 against a current
  // 1.2.0-rc.1 counts as newer.
  if (compare_versions(release.value().version, current.value()) <= 0) return std::optional<FeedRelease>();
  // The payload address is checked here so that a bad address is reported before any download
  // starts.
  if (auto ok = check_update_url(release.value().url, config.allow_loopback_http); !ok) return ok.error();
  return std::optional<FeedRelease>(std::move(release).value());
}

Result<void> download_and_install(const UpdaterConfig& config, const FeedRelease& release,
                                  const std::filesystem::path& target, const FetchHooks& hooks,
                                  const std::function<void()>& downloaded) {
  // A bad key fails before anything is fetched.
  auto key = parse_public_key(config.pubkey);
  if (!key) return key.error();
  auto payload = http_get(release.url, kMaxPayloadBytes, config.allow_loopback_http, hooks);
  if (!payload) return payload.error();
  // Called once the whole body is in memory, before verification starts.
  if (downloaded) downloaded();
  // The span views the payload string, which stays alive until installation returns.
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(payload.value().data()),
                                      payload.value().size());
  auto verified = verify_minisign(key.value(), release.signature, bytes);
  // Every verification failure is reported as permission_denied, whatever its original kind.
  if (!verified) return make_error(ErrorKind::permission_denied, "update refused: " + verified.error().message);
  // Otherwise an older signed build could be offered under a higher version.
  if (auto bound = check_release_binding(verified.value(), release); !bound)
    return make_error(ErrorKind::permission_denied, "update refused: " + bound.error().message);
  return install_atomically(target, bytes);
}

}  // namespace shell::plugins::updater

#include "shell/plugins/updater/feed.h"

#include <sys/utsname.h>

#include "shell/core/json.h"

namespace shell::plugins::updater {

std::string current_platform_key() {
  struct utsname u {};
  std::string machine = uname(&u) == 0 ? u.machine : "unknown";
  return "linux-" + machine;
}

Result<FeedRelease> parse_feed(std::string_view document, std::string_view platform_key) {
  Json feed = Json::parse(document, nullptr, false);
  if (feed.is_discarded() || !feed.is_object()) return make_error("the update feed is not a JSON object");
  auto text = [&](const Json& obj, const char* key) -> std::optional<std::string> {
    if (!obj.contains(key) || !obj[key].is_string()) return std::nullopt;
    return obj[key].get<std::string>();
  };
  FeedRelease release;
  auto version = text(feed, "version");
  if (!version) return make_error("the update feed has no \"version\"");
  auto parsed = parse_version(*version);
  if (!parsed) return make_error("the update feed's version: " + parsed.error().message);
  release.version_text = *version;
  release.version = parsed.value();
  release.notes = text(feed, "notes").value_or("");
  release.pub_date = text(feed, "pub_date").value_or("");
  if (!feed.contains("platforms") || !feed["platforms"].is_object())
    return make_error("the update feed has no \"platforms\"");
  const Json& platforms = feed["platforms"];
  const std::string key(platform_key);
  if (!platforms.contains(key) || !platforms[key].is_object())
    return make_error("the update feed offers nothing for " + key);
  auto url = text(platforms[key], "url");
  auto signature = text(platforms[key], "signature");
  if (!url || !signature) return make_error("the update feed's " + key + " entry needs \"url\" and \"signature\"");
  release.url = *url;
  release.signature = *signature;
  return release;
}

Result<void> check_update_url(std::string_view url, bool allow_loopback_http) {
  if (url.substr(0, 8) == "https://" && url.size() > 8) return {};
  if (allow_loopback_http && url.substr(0, 7) == "http://") {
    std::string_view rest = url.substr(7);
    for (std::string_view host : {"127.0.0.1", "localhost", "[::1]"}) {
      if (rest.substr(0, host.size()) != host) continue;
      std::string_view after = rest.substr(host.size());
      if (after.empty() || after[0] == ':' || after[0] == '/') return {};
    }
  }
  return make_error("update addresses must use https: " + std::string(url));
}

}  // namespace shell::plugins::updater

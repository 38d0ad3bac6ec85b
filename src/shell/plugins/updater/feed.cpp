/*
 * Turns the update feed's JSON into a FeedRelease for one platform key, and holds the two checks
 * that the rest of the updater uses on what the feed names. parse_feed keeps the platform key and
 * the version text exactly as the feed wrote them, because check_release_binding later compares
 * them against the trusted comment returned by signature verification. check_update_url judges an
 * address by the scheme and host that GLib parses out of it. http_get calls it before a fetch and
 * again after redirects, and the update flow also calls it on a feed's payload address.
 */
#include "shell/plugins/updater/feed.h"

#include <glib.h>
#include <sys/utsname.h>

#include <map>
#include <memory>

#include "shell/core/json.h"

namespace shell::plugins::updater {

std::string current_platform_key() {
  struct utsname u = {};
  // If uname fails the key becomes "linux-unknown", which matches no feed entry unless the feed
  // names it; on an x86_64 machine the key is "linux-x86_64".
  std::string machine = uname(&u) == 0 ? u.machine : "unknown";
  return "linux-" + machine;
}

Result<FeedRelease> parse_feed(std::string_view document, std::string_view platform_key) {
  // With exceptions turned off, malformed text yields a discarded value instead of throwing, and
  // the next line reports it as an io error.
  Json feed = Json::parse(document, nullptr, false);
  if (feed.is_discarded() || !feed.is_object())
    return make_error(ErrorKind::io, "the update feed is not a JSON object");
  // A field that is missing or is not a JSON string counts as absent, so "version": 3 is treated
  // the same as no version at all.
  auto text = [&](const Json& obj, const char* key) -> std::optional<std::string> {
    if (!obj.contains(key) || !obj[key].is_string()) return std::nullopt;
    return obj[key].get<std::string>();
  };
  FeedRelease release;
  release.platform_key = std::string(platform_key);
  auto version = text(feed, "version");
  if (!version) return make_error(ErrorKind::io, "the update feed has no \"version\"");
  auto parsed = parse_version(*version);
  // The text is kept as written, including any leading "v", because the binding check compares
  // text rather than the parsed Version.
  if (!parsed) return make_error(ErrorKind::io, "the update feed's version: " + parsed.error().message);
  release.version_text = *version;
  release.version = parsed.value();
  // Notes and date are optional and become empty strings when missing or not strings.
  release.notes = text(feed, "notes").value_or("");
  release.pub_date = text(feed, "pub_date").value_or("");
  if (!feed.contains("platforms") || !feed["platforms"].is_object())
    return make_error(ErrorKind::io, "the update feed has no \"platforms\"");
  const Json& platforms = feed["platforms"];
  const std::string key(platform_key);
  // A feed with no entry for this platform gives not_found rather than io, so it is told apart
  // from a malformed feed.
  if (!platforms.contains(key) || !platforms[key].is_object())
    return make_error(ErrorKind::not_found, "the update feed offers nothing for " + key);
  auto url = text(platforms[key], "url");
  auto signature = text(platforms[key], "signature");
  if (!url || !signature)
    return make_error(ErrorKind::io, "the update feed's " + key + " entry needs \"url\" and \"signature\"");
  release.url = *url;
  release.signature = *signature;
  return release;
}

std::string payload_file_name(std::string_view platform_key) { return "tavro-" + std::string(platform_key); }

namespace {

// Only one leading 'v' or 'V' is dropped, so "v0.3.0" and "0.3.0" compare equal but "vv0.3.0" does
// not.
std::string_view without_v(std::string_view version) {
  if (!version.empty() && (version[0] == 'v' || version[0] == 'V')) version.remove_prefix(1);
  return version;
}

}  // namespace

// Splits the comment on spaces and tabs into name:value fields, then requires both "file" and
// "version" to match the release.
Result<void> check_release_binding(std::string_view trusted_comment, const FeedRelease& release) {
  const std::string expected_file = payload_file_name(release.platform_key);
  const std::string expected = "file:" + expected_file + " version:" + std::string(without_v(release.version_text));
  std::map<std::string, std::string, std::less<>> fields;
  std::size_t at = 0;
  while (at < trusted_comment.size()) {
    std::size_t end = trusted_comment.find_first_of(" \t", at);
    if (end == std::string_view::npos) end = trusted_comment.size();
    std::string_view field = trusted_comment.substr(at, end - at);
    // Skips the separator, so a run of blanks produces empty fields, and the empty-field test
    // below drops them.
    at = end + 1;
    // Only the first colon splits name from value, so "version:1.0:x" gives the value "1.0:x".
    // Tokens with no colon are ignored.
    std::size_t colon = field.find(':');
    if (field.empty() || colon == std::string_view::npos) continue;
    // Two values for one field could be read either way: such a comment names nothing.
    if (!fields.emplace(std::string(field.substr(0, colon)), std::string(field.substr(colon + 1))).second)
      return make_error(ErrorKind::permission_denied,
                        "the signature's trusted comment names \"" + std::string(field.substr(0, colon)) + "\" twice");
  }
  auto file = fields.find("file");
  auto version = fields.find("version");
  // The file name must match exactly, while the version is compared with a leading v removed on
  // both sides. For example, "ts:42 file:tavro-linux-x86_64 version:v0.3.0" passes for a feed
  // version "0.3.0".
  if (file == fields.end() || version == fields.end() || file->second != expected_file ||
      without_v(version->second) != without_v(release.version_text))
    return make_error(ErrorKind::permission_denied,
                      "the signature is for another release: its trusted comment reads \"" +
                          std::string(trusted_comment) + "\", expected \"" + expected + "\"");
  return {};
}

Result<void> check_update_url(std::string_view url, bool allow_loopback_http) {
  auto refused = [&] {
    return make_error(ErrorKind::permission_denied, "update addresses must use https: " + std::string(url));
  };
  std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr),
                                                    &g_uri_unref);
  // Text that GLib cannot parse as an absolute URI is refused.
  if (!uri) return refused();
  const std::string scheme = g_uri_get_scheme(uri.get()) ? g_uri_get_scheme(uri.get()) : "";
  const char* host = g_uri_get_host(uri.get());
  // A missing or empty host is refused even when the scheme is https.
  if (!host || !*host) return refused();
  if (scheme == "https") return {};
  if (allow_loopback_http && scheme == "http") {
    // The host is compared without regard to case. GLib gives IPv6 hosts without their brackets,
    // which is why "::1" is written bare.
    for (const char* loopback : {"127.0.0.1", "localhost", "::1"}) {
      if (g_ascii_strcasecmp(host, loopback) == 0) return {};
    }
  }
  return refused();
}

}  // namespace shell::plugins::updater

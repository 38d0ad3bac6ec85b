/*
 * Matches URLs against a call scope's {"url": pattern} entries with the shared wildcard matcher.
 * Deny entries are tried first, and a URL is admitted only if some allow entry then matches.
 * Entries without a string "url" field count for nothing.
 */
#include "shell/plugins/opener/url_scope.h"

#include <vector>

#include "shell/core/wildcard.h"

namespace shell::plugins {

bool url_pattern_match(std::string_view pattern, std::string_view url) {
  return wildcard_match(pattern, url, kUrlWildcards);
}

namespace {

bool any_url_matches(const std::vector<Json>& entries, const std::string& url) {
  for (const Json& e : entries)
    if (e.is_object() && e.contains("url") && e["url"].is_string() &&
        url_pattern_match(e["url"].get<std::string>(), url))
      return true;
  return false;
}

}  // namespace

bool url_allowed(const CommandScope& scope, const std::string& url) {
  if (any_url_matches(scope.deny, url)) return false;
  return any_url_matches(scope.allow, url);
}

}  // namespace shell::plugins

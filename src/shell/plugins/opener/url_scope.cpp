#include "shell/plugins/opener/url_scope.h"

#include <vector>

namespace shell::plugins {

bool url_pattern_match(std::string_view pattern, std::string_view url) {
  std::size_t p = 0, u = 0, star = std::string_view::npos, mark = 0;
  while (u < url.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = u;
    } else if (p < pattern.size() && pattern[p] == url[u]) {
      ++p;
      ++u;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      u = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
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

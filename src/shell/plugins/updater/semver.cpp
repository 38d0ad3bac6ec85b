/*
 * Parses version text of the form MAJOR.MINOR.PATCH[-pre][+build] and ranks two versions. Build
 * metadata is split off first, then the pre-release part, and the remaining core must be exactly
 * three numbers without leading zeros. compare_versions relies on those parse rules when it orders
 * numeric pre-release identifiers by length.
 */
#include "shell/plugins/updater/semver.h"

#include <charconv>

namespace shell::plugins::updater {
namespace {

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_identifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
  return true;
}

// Rejects leading zeros such as "01" and values too large for uint64.
bool parse_number(std::string_view s, std::uint64_t& out) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// Keeps empty parts, so "1..2" gives ["1", "", "2"] and the empty part later fails validation.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

Result<Version> parse_version(std::string_view text) {
  const std::string original(text);
  auto bad = [&] { return make_error(ErrorKind::invalid_argument, "not a semantic version: \"" + original + "\""); };
  // Only a lowercase 'v' is dropped; "V1.2.3" is rejected.
  if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
  Version v;
  // Build metadata is cut at the first '+' before pre-release is looked for, so "1.2.3-rc.1+exp-7"
  // has build "exp-7" and pre-release ["rc", "1"].
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    std::string_view build = text.substr(plus + 1);
    for (auto part : split(build, '.'))
      if (!is_identifier(part)) return bad();
    v.build = std::string(build);
    text = text.substr(0, plus);
  }
  // The first '-' starts the pre-release part, and later dashes stay inside its identifiers;
  // numeric identifiers with leading zeros are rejected.
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto part : split(text.substr(dash + 1), '.')) {
      if (!is_identifier(part)) return bad();
      if (is_digits(part) && part.size() > 1 && part[0] == '0') return bad();
      v.pre_release.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3 || !parse_number(core[0], v.major) || !parse_number(core[1], v.minor) ||
      !parse_number(core[2], v.patch))
    return bad();
  return v;
}

int compare_versions(const Version& a, const Version& b) {
  auto cmp = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A release ranks above any of its pre-releases.
  if (a.pre_release.empty() || b.pre_release.empty())
    return a.pre_release.empty() == b.pre_release.empty() ? 0 : (a.pre_release.empty() ? 1 : -1);
  for (std::size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i) {
    const std::string& x = a.pre_release[i];
    const std::string& y = b.pre_release[i];
    bool xn = is_digits(x), yn = is_digits(y);
    if (xn && yn) {
      // Compare as numbers without overflow: a longer digit run is larger.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (int c = x.compare(y)) return c < 0 ? -1 : 1;
    } else if (xn != yn) {
      // A numeric identifier ranks below an alphanumeric one.
      return xn ? -1 : 1;
    } else if (int c = x.compare(y)) {
      return c < 0 ? -1 : 1;
    }
  }
  // When all shared identifiers are equal, the longer list ranks higher, so "alpha" is below
  // "alpha.1".
  return cmp(a.pre_release.size(), b.pre_release.size());
}

}  // namespace shell::plugins::updater

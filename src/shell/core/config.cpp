/*
 * Parses and prints the URLs and semantic versions of the configuration. Both parsers use
 * parse_number, which accepts only plain decimal digits with no leading zero. They return an
 * invalid_argument error naming the whole input.
 */
#include "shell/core/config.h"

#include <charconv>

namespace shell {

namespace {
bool parse_number(std::string_view text, std::uint64_t& out) {
  // "0" passes, but "00" and "07" fail; a sign is rejected too.
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // from_chars reports overflow past 2^64-1 as an error, and the end check rejects trailing text
  // such as "12a".
  return ec == std::errc() && end == text.data() + text.size();
}
}  // namespace

std::string Url::text() const {
  std::string out = scheme + "://" + host;
  // Port 0 stands for no port, so it is left out of the text.
  if (port != 0) out += ":" + std::to_string(port);
  return out + path;
}

Result<Url> parse_url(const std::string& text) {
  std::size_t colon = text.find("://");
  if (colon == std::string::npos || colon == 0) return make_error(ErrorKind::invalid_argument, "invalid URL: " + text);
  Url url;
  url.scheme = text.substr(0, colon);
  std::string rest = text.substr(colon + 3);
  std::size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  url.path = slash == std::string::npos ? "/" : rest.substr(slash);
  // The last ':' in the authority starts the port; the port must be at most 65535.
  std::size_t port_colon = authority.rfind(':');
  if (port_colon != std::string::npos) {
    std::uint64_t port = 0;
    if (!parse_number(authority.substr(port_colon + 1), port) || port > 65535) {
      return make_error(ErrorKind::invalid_argument, "invalid port in URL: " + text);
    }
    url.port = static_cast<std::uint16_t>(port);
    authority.resize(port_colon);
  }
  if (authority.empty()) return make_error(ErrorKind::invalid_argument, "empty host in URL: " + text);
  url.host = authority;
  return url;
}

std::string SemanticVersion::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + pre;
  if (!build.empty()) out += "+" + build;
  return out;
}

// "1.2.3-rc.1+b-7" splits at the first '+' before looking for '-'. So the build is "b-7", the
// pre-release is "rc.1", and the core is 1, 2, 3.
Result<SemanticVersion> parse_semantic_version(const std::string& text) {
  SemanticVersion version;
  std::string core = text;
  if (auto plus = core.find('+'); plus != std::string::npos) {
    version.build = core.substr(plus + 1);
    core.resize(plus);
  }
  if (auto dash = core.find('-'); dash != std::string::npos) {
    version.pre = core.substr(dash + 1);
    core.resize(dash);
  }
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    std::size_t end = i < 2 ? core.find('.', start) : core.size();
    if (end == std::string::npos || !parse_number(std::string_view(core).substr(start, end - start), *parts[i])) {
      return make_error(ErrorKind::invalid_argument, "invalid semantic version: " + text);
    }
    start = end + 1;
  }
  return version;
}

}  // namespace shell

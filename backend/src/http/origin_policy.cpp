/*
 * Decides which browser origins the service answers by comparing the Origin header exactly against
 * a list fixed at construction. own_origins supplies the program's own pages, and is_origin checks
 * that a text has the form browsers send.
 */
#include "http/origin_policy.h"

#include <algorithm>

namespace tavro::backend {

bool OriginPolicy::allows(std::string_view origin) const {
  // An absent Origin passes, so requests from programs are not refused; any other value must equal
  // a listed entry byte for byte, letter case included.
  if (origin.empty()) return true;
  return std::find(allowed_.begin(), allowed_.end(), origin) != allowed_.end();
}

std::string OriginPolicy::grant(std::string_view origin) const {
  // allows accepts an empty origin, but it earns no grant because there is no page to name in the
  // CORS answer.
  if (origin.empty() || !allows(origin)) return "";
  return std::string(origin);
}

std::vector<std::string> own_origins() {
  std::vector<std::string> origins{"tavro://localhost"};
#ifdef TAVRO_DEV_SERVER_ORIGIN
  origins.emplace_back(TAVRO_DEV_SERVER_ORIGIN);
#endif
  return origins;
}

bool is_origin(std::string_view text) {
  const size_t sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0 || sep + 3 >= text.size()) return false;
  const auto scheme_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  };
  // The scheme must start with a lower-case letter and hold only lower-case letters, digits, '+',
  // '-' or '.'.
  if (!(text[0] >= 'a' && text[0] <= 'z') || !std::all_of(text.begin(), text.begin() + sep, scheme_char)) return false;
  // Browsers send the host in lower case, and nothing after the port.
  const std::string_view rest = text.substr(sep + 3);
  return std::none_of(rest.begin(), rest.end(), [](char c) {
    return c == '/' || c == '?' || c == '#' || c == '@' || (c >= 'A' && c <= 'Z') ||
           static_cast<unsigned char>(c) <= ' ' || c == 0x7f;
  });
}

}  // namespace tavro::backend

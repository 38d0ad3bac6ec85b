/*
 * Classifies a stored Content-Type by its bare type: parameters after the first semicolon are cut
 * off, spaces trimmed and ASCII letters lowercased, then the type is checked against a short
 * allow-list.
 */
#include "http/active_content.h"

#include <string>

#include "util/ascii.h"

namespace tavro::backend {

bool is_passive_media_type(std::string_view content_type) {
  std::string type(trim_ascii_space(content_type.substr(0, content_type.find(';'))));
  for (char& c : type) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  const auto starts = [&](std::string_view prefix) { return type.rfind(prefix, 0) == 0; };
  // Any type naming xml or svg, such as image/svg+xml, is refused here, before the image/ prefix
  // below could accept it.
  if (type.find("xml") != std::string::npos || type.find("svg") != std::string::npos) return false;
  // A bare "audio/" or "video/" with no subtype is not passive.
  if (starts("audio/") || starts("video/")) return type.size() > 6;
  if (starts("image/")) return type.size() > 6;
  return type == "text/plain" || type == "application/octet-stream";
}

}  // namespace tavro::backend

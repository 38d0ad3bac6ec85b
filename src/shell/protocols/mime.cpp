/*
 * Maps a file name to a Content-Type from its last extension, compared case-insensitively, falling
 * back to application/octet-stream.
 */
#include "shell/protocols/mime.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace shell {

std::string_view mime_type_for(std::string_view file_name) {
  // The array size must equal the entry count: extra entries do not compile, and missing ones
  // become empty pairs whose empty key would match a name ending in a dot.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 36> kTypes{{
      {"aac", "audio/aac"},         {"avif", "image/avif"},     {"bmp", "image/bmp"},
      {"css", "text/css"},          {"flac", "audio/flac"},     {"gif", "image/gif"},
      {"htm", "text/html"},         {"html", "text/html"},      {"ico", "image/vnd.microsoft.icon"},
      {"jpeg", "image/jpeg"},       {"jpg", "image/jpeg"},      {"js", "text/javascript"},
      {"json", "application/json"}, {"m4a", "audio/mp4"},       {"m4v", "video/mp4"},
      {"map", "application/json"},  {"mjs", "text/javascript"}, {"mkv", "video/x-matroska"},
      {"mov", "video/quicktime"},   {"mp3", "audio/mpeg"},      {"mp4", "video/mp4"},
      {"oga", "audio/ogg"},         {"ogg", "audio/ogg"},       {"ogv", "video/ogg"},
      {"opus", "audio/opus"},       {"otf", "font/otf"},        {"png", "image/png"},
      {"svg", "image/svg+xml"},     {"ttf", "font/ttf"},        {"txt", "text/plain"},
      {"wasm", "application/wasm"}, {"wav", "audio/wav"},       {"webm", "video/webm"},
      {"webp", "image/webp"},       {"woff", "font/woff"},      {"woff2", "font/woff2"},
  }};
  std::size_t slash = file_name.find_last_of('/');
  // Only the part after the last slash is searched, so a dot in a directory name, as in
  // "/a.b/readme", is not taken for an extension.
  std::string_view base = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  std::size_t dot = base.find_last_of('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  // Examples: "Movie.MP4" gives "mp4" and video/mp4; "a.tar.gz" gives "gz", which is not listed,
  // so octet-stream.
  std::string ext(base.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [key, type] : kTypes) {
    if (key == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace shell

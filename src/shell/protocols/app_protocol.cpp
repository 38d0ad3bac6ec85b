#include "shell/protocols/app_protocol.h"

#include <array>

#include "shell/protocols/mime.h"
#include "shell/protocols/percent.h"

namespace shell {

std::string asset_key(std::string_view path) {
  std::string key;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      key.push_back('/');
      key.append(part);
    }
    start = end + 1;
  }
  return key.empty() ? std::string("/") : key;
}

AssetResponse serve_asset_request(const AssetTable& table, std::string_view request_path) {
  std::string_view raw = request_path;
  if (raw.ends_with('/')) raw.remove_suffix(1);
  std::string path = percent_decode_lossy(raw);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  const std::array<std::string, 4> candidates{asset_key(path), asset_key(path + ".html"),
                                              asset_key(path + "/index.html"), asset_key("index.html")};
  for (const std::string& key : candidates) {
    if (auto bytes = table.get(key)) {
      return AssetResponse{200, std::string(mime_type_for(key)), std::move(*bytes)};
    }
  }
  std::string message = "asset not found: " + path;
  return AssetResponse{500, "text/plain", Bytes(message.begin(), message.end())};
}

}  // namespace shell

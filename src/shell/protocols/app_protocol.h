#pragma once
// The application protocol: answers the web view's requests for the page's own files.

#include <string>
#include <string_view>

#include "shell/protocols/asset_cache.h"
#include "shell/protocols/assets.h"

namespace shell {

struct AssetResponse {
  int status = 200;
  std::string content_type;
  Bytes body;
};

// An answer whose bytes are shared with the cache.
struct CachedAssetResponse {
  int status = 200;
  std::string content_type;
  ByteBuffer body;
};

// `request_path` is the URL's path as the web view sent it (still percent-encoded).
AssetResponse serve_asset_request(const AssetTable& table, std::string_view request_path);
// The same lookup, answered from the cache.
CachedAssetResponse serve_asset_request(AssetCache& cache, std::string_view request_path);

// The table key for a path: "/" and its components, joined by "/".
std::string asset_key(std::string_view path);

}  // namespace shell

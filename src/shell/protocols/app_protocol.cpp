/*
 * Turns the web view's request paths into asset table keys and answers with the first one found.
 * candidates_for derives four keys from a request, and both serve_asset_request overloads try them
 * in order: one decompresses from the AssetTable on each request, the other shares the
 * AssetCache's buffers. The first key that yields bytes is answered with status 200 and a MIME
 * type chosen by that key. If no key yields bytes, the answer is 500 with a plain-text message
 * naming the decoded path.
 */
#include "shell/protocols/app_protocol.h"

#include <array>

#include "shell/protocols/mime.h"
#include "shell/protocols/percent.h"

namespace shell {

// Empty and "." components are dropped, so "a//b/./c/" becomes "/a/b/c" and "" becomes "/"; ".."
// is kept as written. The loop runs while start <= size so that the part after the last slash is
// still read.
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

namespace {

// The table keys to try for a request, in order, and the path named in a failure.
struct Candidates {
  std::array<std::string, 4> keys;
  std::string path;
};

Candidates candidates_for(std::string_view request_path) {
  std::string_view raw = request_path;
  // Only one trailing slash is dropped, so "docs/" is tried as "docs", "docs.html" and
  // "docs/index.html".
  if (raw.ends_with('/')) raw.remove_suffix(1);
  std::string path = percent_decode_lossy(raw);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // For "about" the keys are "/about", "/about.html", "/about/index.html" and "/index.html". The
  // last key makes any unknown path fall back to the index page.
  return {{asset_key(path), asset_key(path + ".html"), asset_key(path + "/index.html"), asset_key("index.html")}, path};
}

std::string not_found_text(const std::string& path) { return "asset not found: " + path; }

}  // namespace

AssetResponse serve_asset_request(const AssetTable& table, std::string_view request_path) {
  Candidates c = candidates_for(request_path);
  for (const std::string& key : c.keys) {
    if (auto bytes = table.get(key)) {
      return AssetResponse{200, std::string(mime_type_for(key)), std::move(*bytes)};
    }
  }
  std::string message = not_found_text(c.path);
  // An asset that is missing is answered with 500, not 404, with the message as the body.
  return AssetResponse{500, "text/plain", Bytes(message.begin(), message.end())};
}

CachedAssetResponse serve_asset_request(AssetCache& cache, std::string_view request_path) {
  Candidates c = candidates_for(request_path);
  for (const std::string& key : c.keys) {
    if (auto bytes = cache.get(key))
      return CachedAssetResponse{200, std::string(mime_type_for(key)), std::move(*bytes)};
  }
  // The buffer's callback captures the shared string, so the message bytes outlive this function
  // for as long as the callback is held.
  auto message = std::make_shared<const std::string>(not_found_text(c.path));
  return CachedAssetResponse{
      500, "text/plain",
      ByteBuffer(reinterpret_cast<const std::uint8_t*>(message->data()), message->size(), [message] {})};
}

}  // namespace shell

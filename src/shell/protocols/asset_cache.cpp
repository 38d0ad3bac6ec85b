#include "shell/protocols/asset_cache.h"

namespace shell {

AssetCache::~AssetCache() {
  if (decoder_.joinable()) decoder_.join();
}

void AssetCache::decode_all_in_background() {
  decoder_ = std::thread([this] {
    for (const EmbeddedAsset& entry : table_.entries()) get(entry.path);
  });
}

std::optional<ByteBuffer> AssetCache::get(std::string_view key) {
  std::shared_ptr<const Bytes> bytes;
  {
    std::lock_guard lock(mutex_);
    auto it = decoded_.find(key);
    if (it == decoded_.end()) {
      if (!table_.find(key)) return std::nullopt;
      std::shared_ptr<const Bytes> stored;
      if (auto fresh = table_.get(key)) {
        // Grown in pieces while decoding; one copy to the exact size keeps no slack for the run.
        stored = std::make_shared<const Bytes>(fresh->begin(), fresh->end());
      }
      it = decoded_.emplace(std::string(key), std::move(stored)).first;
    }
    bytes = it->second;
  }
  if (!bytes) return std::nullopt;
  return ByteBuffer(bytes->data(), bytes->size(), [bytes] {});
}

}  // namespace shell

#pragma once
// The page's files, each decompressed once (ahead on a thread of its own, or on its first
// request) into a buffer of its exact size that every later answer shares without a copy.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "shell/protocols/assets.h"

namespace shell {

class AssetCache {
 public:
  explicit AssetCache(const AssetTable& table) : table_(table) {}
  ~AssetCache();

  // The file's bytes; none when the key is missing or its stream is corrupt.
  std::optional<ByteBuffer> get(std::string_view key);

  // Decodes every file on a thread of its own while the window starts, so that the page's first
  // requests do not decode on the thread that answers them. Call once.
  void decode_all_in_background();

 private:
  const AssetTable& table_;
  std::mutex mutex_;
  // A corrupt entry is held as null, so it is not decompressed again either.
  std::map<std::string, std::shared_ptr<const Bytes>, std::less<>> decoded_;
  std::thread decoder_;
};

}  // namespace shell

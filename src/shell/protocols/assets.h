#pragma once
// The page's files, compiled into the executable as one brotli stream each.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "shell/ipc/invoke.h"

namespace shell {

struct EmbeddedAsset {
  std::string_view path;  // "/index.html"
  std::span<const std::uint8_t> data;
};

// A generated table, sorted by path so a lookup is a binary search over constant data.
class AssetTable {
 public:
  constexpr AssetTable(std::span<const EmbeddedAsset> entries, std::string_view script_hash)
      : entries_(entries), script_hash_(script_hash) {}

  const EmbeddedAsset* find(std::string_view key) const;
  // The file's bytes, decompressed anew; none when the key is missing or its stream is corrupt.
  std::optional<Bytes> get(std::string_view key) const;
  std::span<const EmbeddedAsset> entries() const { return entries_; }
  // "'sha256-...'" of the page's script.
  std::string_view script_hash() const { return script_hash_; }

 private:
  std::span<const EmbeddedAsset> entries_;
  std::string_view script_hash_;
};

// Decompresses one complete brotli stream in fixed 4 KiB pieces.
std::optional<Bytes> brotli_decompress(std::span<const std::uint8_t> stream);

}  // namespace shell

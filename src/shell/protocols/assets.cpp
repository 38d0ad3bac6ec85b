/*
 * Finds embedded files by binary search and decompresses each one from its brotli stream.
 * AssetTable::get decodes anew on every call through brotli_decompress. brotli_decompress feeds
 * input in chunks of at most 4 KiB and drains output in 4 KiB pieces. It gives nothing for a
 * corrupt stream, one that ends early, or one followed by extra bytes.
 */
#include "shell/protocols/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace shell {

const EmbeddedAsset* AssetTable::find(std::string_view key) const {
  // lower_bound is only correct while the entries are sorted by path; a key that is absent lands
  // on a neighbour, which the equality check below rejects.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const EmbeddedAsset& entry, std::string_view k) { return entry.path < k; });
  if (it == entries_.end() || it->path != key) return nullptr;
  return &*it;
}

std::optional<Bytes> AssetTable::get(std::string_view key) const {
  const EmbeddedAsset* entry = find(key);
  if (!entry) return std::nullopt;
  return brotli_decompress(entry->data);
}

std::optional<Bytes> brotli_decompress(std::span<const std::uint8_t> stream) {
  constexpr std::size_t kPiece = 4096;
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  Bytes out;
  // The compressed size is only a first guess; the output grows past it as pieces are appended.
  out.reserve(stream.size());
  std::uint8_t piece[kPiece];
  std::size_t offset = 0;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  while (true) {
    // Each pass offers up to 4096 input bytes; the inner loop keeps emptying 4 KiB of output while
    // the decoder reports NEEDS_MORE_OUTPUT.
    std::size_t chunk = std::min(kPiece, stream.size() - offset);
    const std::uint8_t* next_in = stream.data() + offset;
    std::size_t avail_in = chunk;
    do {
      std::uint8_t* next_out = piece;
      std::size_t avail_out = kPiece;
      result = BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
      out.insert(out.end(), piece, piece + (kPiece - avail_out));
      if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    // Only the bytes the decoder consumed advance the offset; any unconsumed remainder is offered
    // again on the next pass.
    offset += chunk - avail_in;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) break;
    // The decoder still wants input but none is left, so the stream is truncated.
    if (offset >= stream.size()) return std::nullopt;  // the stream ended early
  }
  // Bytes after the end of the stream mean it is not the file we stored.
  if (offset != stream.size()) return std::nullopt;
  return out;
}

}  // namespace shell

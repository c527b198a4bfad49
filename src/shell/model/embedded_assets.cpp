/*
 * Finds an embedded page file by its path and unpacks it to plain bytes.
 */
#include "shell/model/embedded_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace zelvik {

const EmbeddedAsset* find_asset(const AssetTable& table, std::string_view path) {
  // The binary search relies on rows sorted by path; it yields the first row not below `path`,
  // hence the equality check.
  auto it = std::ranges::lower_bound(table.rows, path, {}, &EmbeddedAsset::path);
  if (it == table.rows.end() || it->path != path) return nullptr;
  return &*it;
}

Result<std::string> unpack_asset(const EmbeddedAsset& asset) {
  std::string out(asset.unpacked_size, '\0');
  size_t size = out.size();
  // `size` goes in as the buffer's capacity and comes back as the bytes written, so short output
  // fails too.
  auto status = BrotliDecoderDecompress(asset.stored.size(), asset.stored.data(), &size,
                                        reinterpret_cast<uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || size != asset.unpacked_size) {
    return fail("Файл страницы повреждён: " + std::string(asset.path));
  }
  return out;
}

std::optional<std::span<const std::string_view>> document_hashes(std::string_view path) {
  if (path == "/index.html") return std::span<const std::string_view>{};
  return std::nullopt;
}

}  // namespace zelvik

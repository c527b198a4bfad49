#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace zelvik {

// One file of the built page, stored as one Brotli stream.
struct EmbeddedAsset {
  std::string_view path;  // with its leading slash, compared exactly
  std::string_view mime;
  std::span<const unsigned char> stored;
  size_t unpacked_size;
};

// The page as the build embedded it: rows sorted by path, the policy hash
// sources of the script bundle, and the 32 × 32 RGBA default window icon.
struct AssetTable {
  std::span<const EmbeddedAsset> rows;
  std::span<const std::string_view> global_script_hashes;
  std::span<const unsigned char> default_window_icon;
};

// The row for exactly this path, or none. Never allocates.
const EmbeddedAsset* find_asset(const AssetTable& table, std::string_view path);

// The row's plain bytes.
Result<std::string> unpack_asset(const EmbeddedAsset& asset);

// The hash sources that belong to one document: the page document has an
// empty list; any other path has none at all.
std::optional<std::span<const std::string_view>> document_hashes(std::string_view path);

// Generated at build time from the built page (embed_assets).
extern const AssetTable kEmbeddedAssets;

}  // namespace zelvik

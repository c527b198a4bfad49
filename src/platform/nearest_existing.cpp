/*
 * Climbs from a path, made absolute, to the closest level that exists.
 */
#include "platform/filesystem_type.hpp"

namespace zelvik::platform {

std::optional<std::filesystem::path> nearest_existing(const std::filesystem::path& path) {
  std::error_code ec;
  auto existing = std::filesystem::absolute(path, ec);
  if (ec) return std::nullopt;
  while (!std::filesystem::exists(existing, ec)) {
    // The root is its own parent, so climbing on would never end.
    if (!existing.has_relative_path()) return std::nullopt;
    existing = existing.parent_path();
  }
  return existing;
}

}  // namespace zelvik::platform

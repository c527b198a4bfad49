/*
 * Resolves what nearest_existing gives to an absolute path without links, because mount_type_in
 * compares whole components with the mount points of this process; a failure at any step gives
 * nullopt.
 */
#include "platform/filesystem_type.hpp"

#include <fstream>
#include <iterator>

namespace zelvik::platform {

std::optional<std::string> filesystem_type(const std::filesystem::path& path) {
  const auto existing = nearest_existing(path);
  if (!existing) return std::nullopt;
  std::error_code ec;
  auto canonical = std::filesystem::canonical(*existing, ec);
  if (ec) return std::nullopt;
  std::ifstream in("/proc/self/mountinfo", std::ios::binary);
  if (!in) return std::nullopt;
  std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return mount_type_in(table, canonical);
}

}  // namespace zelvik::platform

#include "platform/filesystem_type.hpp"

#include <fstream>
#include <iterator>

namespace zelvik::platform {

std::optional<std::string> filesystem_type(const std::filesystem::path& path) {
  std::error_code ec;
  auto existing = std::filesystem::absolute(path, ec);
  if (ec) return std::nullopt;
  while (!std::filesystem::exists(existing, ec)) {
    if (!existing.has_relative_path()) return std::nullopt;
    existing = existing.parent_path();
  }
  auto canonical = std::filesystem::canonical(existing, ec);
  if (ec) return std::nullopt;
  std::ifstream in("/proc/self/mountinfo", std::ios::binary);
  if (!in) return std::nullopt;
  std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return mount_type_in(table, canonical);
}

}  // namespace zelvik::platform

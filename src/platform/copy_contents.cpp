#include <vector>

#include "platform/file_handle.hpp"

// The same on every system: built on FileHandle's own reads and writes.

namespace zelvik::platform {

std::error_code copy_contents(const FileHandle& from, const FileHandle& to) {
  std::vector<char> buffer(256 * 1024);
  for (uint64_t offset = 0;;) {
    const auto got = from.read_at(buffer, offset);
    if (!got) return got.error();
    if (*got == 0) return {};
    if (auto error = to.write_all(std::span<const char>(buffer.data(), *got))) return error;
    offset += *got;
  }
}

}  // namespace zelvik::platform

#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>

#include "engine/core/download/checksum.hpp"

namespace zelvik {

// Files are hashed in reads of this size.
inline constexpr size_t kVerifyReadSize = 128 * 1024;

// True when the file at `path` is acceptable: outside a file check a known
// size that matches is trusted without reading the file; a size mismatch
// leaves the decision to the digest when there is one; while
// verify_in_progress is above 0 every file with a digest is hashed. Never
// fails: a file that cannot be read is not acceptable. Blocking.
bool verify_file(const std::filesystem::path& path, const std::optional<Checksum>& checksum,
                 std::optional<uint64_t> size);

}  // namespace zelvik

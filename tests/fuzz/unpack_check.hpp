#pragma once
#include <string_view>

#include "engine/core/archive/archive_unpack.hpp"

namespace zelvik::fuzz {

using UnpackFn = Status (*)(const std::filesystem::path& archive, const std::filesystem::path& destination,
                            const UnpackSeams& seams);

// Unpacks the bytes as an archive into a fresh folder and checks the result:
// nothing lands outside that folder, no symbolic link is made, a hard link joins
// only files inside it, and a failed unpacking leaves nothing behind.
void check_unpacking(std::string_view archive_bytes, UnpackFn unpack);

}  // namespace zelvik::fuzz

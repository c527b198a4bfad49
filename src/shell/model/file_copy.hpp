#pragma once
#include <filesystem>
#include <span>

#include "engine/core/fs/atomic_write.hpp"

namespace zelvik {

// Makes `target` hold exactly `image`, the way start-up keeps a library copy in
// the data folder: compared by SHA-256 of the whole content; when it differs or
// cannot be read, the image is written to "<stem>.<pid>.tmp" beside it and
// renamed onto it; a failed rename deletes the temporary file and keeps the old
// copy. Every failure is ignored.
void refresh_file_copy(const std::filesystem::path& target, std::span<const unsigned char> image,
                       const RenameFn& rename = real_rename);

}  // namespace zelvik

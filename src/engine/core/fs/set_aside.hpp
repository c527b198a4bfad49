#pragma once
#include <expected>
#include <filesystem>
#include <system_error>

#include "engine/core/fs/atomic_write.hpp"

namespace zelvik {

// Moves a state file the launcher cannot understand out of the way before a
// new one is written in its place, so that what it held is never lost: the
// file becomes "<name>.unreadable", or "<name>.unreadable-2", "-3"... when that
// name is taken. Answers the new path, or the error that left the file where
// it was; a caller must then not write over it.
std::expected<std::filesystem::path, std::error_code> set_aside_unreadable(
    const std::filesystem::path& file, const RenameFn& rename = real_rename);

}  // namespace zelvik

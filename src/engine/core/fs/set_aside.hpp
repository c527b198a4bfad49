#pragma once
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "engine/core/fs/atomic_write.hpp"

namespace zelvik {

// Moves an entry out of the way under "<name><mark>", or "<name><mark>-2",
// "-3"... when that name is taken (a link at a name takes it too), so that
// what it held is never lost. Answers the new path, or the error that left
// the entry where it was; a caller must then not write over it.
std::expected<std::filesystem::path, std::error_code> set_aside(const std::filesystem::path& entry,
                                                                std::string_view mark,
                                                                const RenameFn& rename = real_rename);

// Moves a state file the launcher cannot understand out of the way before a
// new one is written in its place: it becomes "<name>.unreadable" (set_aside).
std::expected<std::filesystem::path, std::error_code> set_aside_unreadable(
    const std::filesystem::path& file, const RenameFn& rename = real_rename);

}  // namespace zelvik

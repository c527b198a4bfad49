#pragma once
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <system_error>

#include "engine/core/fs/file_copy.hpp"

namespace zelvik {

// True when the tree at `b` holds exactly the folders and files of the tree
// at `a`, byte for byte, by the same names (links left out on both sides, as
// a copy leaves them out). Two names of one file are the same without a
// read. A failure to read either, or `stopping`, is an error.
std::expected<bool, std::error_code> same_tree(const std::filesystem::path& a, const std::filesystem::path& b,
                                               const StopFn& stopping);

}  // namespace zelvik

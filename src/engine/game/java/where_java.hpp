#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/game/java/java_layout.hpp"

namespace zelvik {

// The Java executables the search path finds, in its order: for each folder
// of `search_path` (the value of PATH; its current value when not given), the
// file named like the layout's executable when it is a regular file someone
// may execute. Empty entries and folders that are gone are skipped; no shell
// or outside program is involved.
std::vector<std::filesystem::path> where_java(const std::optional<std::string>& search_path = std::nullopt,
                                              const JavaLayout& layout = java_layout());

}  // namespace zelvik

#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace zelvik {

// The whole content of a file, or nullopt when it cannot be read (missing, a
// folder, no access). Never throws.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace zelvik

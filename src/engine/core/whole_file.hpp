#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace zelvik {

// The whole content of a file, or nullopt when it cannot be read (missing, a
// folder, no access). Never throws.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// Creates or truncates the file and writes all the bytes in place. State files
// use write_file_atomic instead; this is its building block.
std::error_code write_whole_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zelvik

#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace zelvik {

// The whole content of a file. A file that does not exist gives nullopt, so
// callers can tell "nothing there yet" from "there, but it cannot be read";
// every other failure (a folder, no access) gives the system's error. Never throws.
std::expected<std::optional<std::string>, std::error_code> read_whole_file(const std::filesystem::path& path);

// Creates or truncates the file and writes all the bytes in place. State files
// use write_file_atomic instead; this is its building block.
std::error_code write_whole_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zelvik

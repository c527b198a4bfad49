#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace zelvik {

// The whole content of a file. A file that does not exist gives nullopt, so
// callers can tell "nothing there yet" from "there, but it cannot be read";
// every other failure gives the system's error.
std::expected<std::optional<std::string>, std::error_code> read_whole_file(
    const std::filesystem::path& path);

}  // namespace zelvik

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

// How write_whole_file makes the file.
struct FileWriteMode {
  // Exactly these permission bits, also for a file that was already there;
  // without them a new file gets 0644 less the umask.
  std::optional<unsigned> permissions = std::nullopt;
  // Fail with "file exists" instead of truncating a file that is there.
  bool create_new = false;
  // Flush the content to the disk before closing.
  bool flush = false;
};

// Creates or truncates the file and writes all the bytes in place. State files
// use write_file_atomic instead; this is its building block.
std::error_code write_whole_file(const std::filesystem::path& path, std::string_view bytes);
std::error_code write_whole_file(const std::filesystem::path& path, std::string_view bytes,
                                 const FileWriteMode& mode);

}  // namespace zelvik

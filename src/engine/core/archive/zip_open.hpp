#pragma once
#include <zip.h>

#include <expected>
#include <filesystem>
#include <string>

#include "platform/file_handle.hpp"

namespace zelvik {

// libzip's text for one of its error codes.
std::string zip_code_text(int code);

// The archive read from a file already open; on success the archive owns the
// file and closes it with itself. On failure `code` is libzip's error code.
// Every archive is opened this way, never by libzip's own open of a name: on
// Windows the platform's handle shares reading, writing and deletion, so a jar
// replaced or removed while it is being read is no sharing violation.
zip_t* open_zip_from(platform::FileHandle& file, int& code);

// Why an archive could not be opened: the system's failure to open the file,
// or libzip's code for a file it cannot read as an archive.
struct ZipOpenError {
  std::error_code file;
  int zip_code = 0;
};

// Opens the archive at `path` for reading (through open_zip_from).
std::expected<zip_t*, ZipOpenError> open_zip_file(const std::filesystem::path& path);

}  // namespace zelvik

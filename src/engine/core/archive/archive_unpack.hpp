#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <system_error>

#include "base/result.hpp"
#include "platform/file_handle.hpp"

namespace zelvik {

// The most an archive may declare to unpack in all: 32 GiB. A hostile or
// damaged archive can never fill the disk with more than it declares.
inline constexpr uint64_t kUnpackSizeLimit = uint64_t{32} << 30;

// The created file's handle goes to the caller, which closes it.
using CreateFileFn = std::function<std::expected<platform::NativeFile, std::error_code>(
    const std::filesystem::path&, unsigned permissions)>;
using WriteAllFn = std::function<std::error_code(platform::NativeFile file, std::span<const char> bytes)>;
using RemovePathFn = std::function<std::error_code(const std::filesystem::path&)>;

// Creates (or truncates) a file for writing with the given permission bits
// (the process umask applies); never follows a link at the file's own name.
std::expected<platform::NativeFile, std::error_code> real_create_file(const std::filesystem::path& file,
                                                                      unsigned permissions);
// Writes every byte, retrying interrupted writes.
std::error_code real_write_all(platform::NativeFile file, std::span<const char> bytes);
// Removes a file or an empty folder.
std::error_code real_remove_path(const std::filesystem::path& path);

// What unpacking does to the disk besides creating folders; tests replace parts
// of it to produce the failures root never meets (a full disk, a refused file,
// a file the clean-up cannot remove).
struct UnpackSeams {
  CreateFileFn create_file = real_create_file;
  WriteAllFn write_all = real_write_all;
  RemovePathFn remove = real_remove_path;
};

// Unpacks a ZIP archive whose content sits in one top-level folder into
// `destination`, dropping that folder: "jre/bin/java" becomes
// destination/bin/java. Entries that would land outside the destination are
// skipped; symbolic links are never created; Unix permission bits stored in the
// archive are kept (setuid, setgid and sticky bits dropped). Refuses an archive
// declaring more than kUnpackSizeLimit before writing anything, and stops an
// entry that yields more than it declares. On any failure, everything this call
// created is removed again.
Status unpack_zip(const std::filesystem::path& archive, const std::filesystem::path& destination,
                  const UnpackSeams& seams = {});

// The same for a gzip-compressed tar archive. Hard links to files unpacked
// earlier by the same call are kept as hard links; devices and pipes are skipped.
Status unpack_tar_gz(const std::filesystem::path& archive, const std::filesystem::path& destination,
                     const UnpackSeams& seams = {});

// unpack_tar_gz for a file that starts as gzip data, unpack_zip otherwise:
// the archive's own bytes decide, not its name.
Status unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                      const UnpackSeams& seams = {});

// True when the file is a ZIP archive with at least one entry and every entry
// can be opened for reading (valid local header, supported compression, not
// encrypted). Entry data is not decompressed and its CRC is not checked.
bool zip_readable(const std::filesystem::path& file);

}  // namespace zelvik

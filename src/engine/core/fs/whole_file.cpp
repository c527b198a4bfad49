/*
 * Reads and writes files as a whole through FileHandle, with errors returned as codes. Reading
 * collects buffers until a read gives zero bytes; writing goes in the order create, set
 * permissions, write, flush, close, and stops at the first error. Nothing here takes back what was
 * written by then.
 */
#include "engine/core/fs/whole_file.hpp"

#include <array>
#include <cerrno>

#include "platform/file_handle.hpp"

namespace zelvik {

using platform::FileHandle;

std::expected<std::optional<std::string>, std::error_code> read_whole_file(
    const std::filesystem::path& path) {
  auto file = FileHandle::open_read(path);
  if (!file) {
    // An empty file is different: it gives an empty string, not nullopt.
    if (file.error() == std::errc::no_such_file_or_directory) return std::optional<std::string>();
    return std::unexpected(file.error());
  }
  std::string content;
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    auto got = file->read(buffer);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    content.append(buffer.data(), *got);
  }
  return std::optional<std::string>(std::move(content));
}

std::error_code write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  return write_whole_file(path, bytes, FileWriteMode{});
}

std::error_code write_whole_file(const std::filesystem::path& path, std::string_view bytes,
                                 const FileWriteMode& mode) {
  platform::CreateOptions options;
  options.existing = mode.create_new ? platform::ExistingFile::Refuse : platform::ExistingFile::Truncate;
  options.permissions = mode.permissions.value_or(0644);
  auto file = FileHandle::create(path, options);
  if (!file) return file.error();
  // The creation mode passes through the umask and leaves an existing file's
  // bits as they were; a private file must end up with exactly its bits.
  if (mode.permissions) {
    // Set before the content goes in, so that private bytes do not lie in an existing file under
    // wider bits.
    if (auto error = file->set_permissions(*mode.permissions)) return error;
  }
  if (auto error = file->write_all(bytes)) return error;
  if (mode.flush) {
    if (auto error = file->sync()) return error;
  }
  // An error that shows only at closing still reaches the caller.
  return file->close();
}

}  // namespace zelvik

/*
 * Copies a file through one fixed buffer, so the memory used does not grow with the file. Read
 * offsets are counted here, a stop request is looked at after each written piece, and the source's
 * permission bits go on once all the bytes are in. The first read or write error ends the copy and
 * is returned as it came.
 */
#include "engine/core/fs/file_copy.hpp"

#include <cstdint>
#include <span>
#include <vector>

#include "platform/file_handle.hpp"

namespace zelvik {

namespace fs = std::filesystem;

namespace {

// The permission bits to give a copy: the source's (a runtime's programs
// stay executable), or a plain file's when they cannot be read.
unsigned permission_bits(const fs::path& file) {
  std::error_code error;
  const auto status = fs::status(file, error);
  if (error || status.permissions() == fs::perms::unknown) return 0644;
  return static_cast<unsigned>(status.permissions() & fs::perms::mask);
}

}  // namespace

std::error_code copy_file_in_pieces(const fs::path& from, const fs::path& to, const StopFn& stopping) {
  auto source = platform::FileHandle::open_read(from, false);
  if (!source) return source.error();
  source->expect_sequential_reads();
  // A new file stays owner-only until its content is complete; the source's bits follow at the
  // end.
  auto target = platform::FileHandle::create(
      to, {.existing = platform::ExistingFile::Truncate, .permissions = 0600, .follow_link = false});
  if (!target) return target.error();
  std::vector<char> piece(kFilePieceBytes);
  for (uint64_t offset = 0;;) {
    const auto got = source->read_at(piece, offset);
    if (!got) return got.error();
    if (*got == 0) break;
    if (auto error = target->write_all(std::span<const char>(piece.data(), *got))) return error;
    offset += *got;
    // Asked after the last piece too, so a fully written file can still end as cancelled.
    if (stopping && stopping()) return std::make_error_code(std::errc::operation_canceled);
  }
  if (auto error = target->set_permissions(permission_bits(from))) return error;
  return target->close();
}

}  // namespace zelvik

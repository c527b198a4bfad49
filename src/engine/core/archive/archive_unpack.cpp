/*
 * Supplies the disk operations that unpacking uses by default, and picks the unpacker from the
 * first two bytes of the archive.
 */
#include "engine/core/archive/archive_unpack.hpp"

#include <array>

#include "engine/core/archive/unpack_session.hpp"

namespace zelvik {

std::expected<platform::NativeFile, std::error_code> real_create_file(const std::filesystem::path& file,
                                                                      unsigned permissions) {
  auto created = platform::FileHandle::create(file, {.permissions = permissions, .follow_link = false});
  if (!created) return std::unexpected(created.error());
  // Gives up ownership, so the end of `created` does not close the file the caller is about to
  // write.
  return created->release();
}

std::error_code real_write_all(platform::NativeFile file, std::span<const char> bytes) {
  return platform::write_all(file, bytes);
}

std::error_code real_remove_path(const std::filesystem::path& path) {
  std::error_code ec;
  // A path that is already gone is no error here; a folder that still has entries is.
  std::filesystem::remove(path, ec);
  return ec;
}

Status unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                      const UnpackSeams& seams) {
  auto file = open_archive(archive);
  if (!file) return std::unexpected(file.error());
  std::array<char, 2> magic{};
  auto got = file->read(magic);
  // The casts matter where char is signed: 0x8b would compare as -117. A failed or short read
  // counts as not gzip.
  const bool gzip = got && *got == 2 && static_cast<unsigned char>(magic[0]) == 0x1f &&
                    static_cast<unsigned char>(magic[1]) == 0x8b;
  return gzip ? unpack_tar_gz(archive, destination, seams) : unpack_zip(archive, destination, seams);
}

}  // namespace zelvik

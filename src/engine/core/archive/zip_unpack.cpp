/*
 * Unpacks a whole ZIP archive, or tests whether its entries can be opened. unpack_zip goes over
 * the entries twice: the first pass only adds up declared sizes, so an archive over the limit is
 * refused before anything is written; the second, unpack_entries, streams entries into an
 * UnpackSession. A failure in the second pass goes through clean_up, which removes what was
 * created and completes the message.
 */
#include <zip.h>

#include <memory>
#include <string>

#include "engine/core/archive/archive_unpack.hpp"
#include "engine/core/archive/unpack_session.hpp"
#include "engine/core/archive/zip_open.hpp"

namespace zelvik {

namespace {

struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipEntry = std::unique_ptr<zip_file_t, ZipFileClose>;

// The file type bits of a Unix mode as ZIP archives store it, and the type of
// a symbolic link: the same numbers on every system that reads the archive.
constexpr uint32_t kUnixTypeBits = 0170000;
constexpr uint32_t kUnixSymlink = 0120000;

// The permission bits a Unix-made archive stores for the entry, 0666 when it
// stores none; nothing for a symbolic link, which is never created.
std::optional<unsigned> entry_mode(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0 ||
      opsys != ZIP_OPSYS_UNIX) {
    return 0666;
  }
  // The mode sits in the upper 16 bits: 0100755 there gives 0755, 0120777 is a symbolic link and
  // gives nothing, and 0100000 has no permission bits and falls back to 0666.
  const uint32_t unix_mode = attributes >> 16;
  if ((unix_mode & kUnixTypeBits) == kUnixSymlink) return std::nullopt;
  return (unix_mode & 0777) != 0 ? unix_mode & 0777 : 0666;
}

// A folder is told by its trailing separator, tested on the raw name because target_of drops it.
bool is_folder_name(std::string_view name) { return name.ends_with('/') || name.ends_with('\\'); }

Status unpack_entries(zip_t* archive, zip_int64_t count, UnpackSession& session) {
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    // Opened before the name is judged, so an entry libzip cannot open fails the unpacking even if
    // it would have been skipped.
    ZipEntry entry(zip_fopen_index(archive, index, 0));
    if (!entry) return fail(zip_strerror(archive));
    zip_stat_t stat;
    if (zip_stat_index(archive, index, 0, &stat) != 0) return fail(zip_strerror(archive));
    const std::string_view name = stat.name;
    auto target = session.target_of(name);
    if (!target) continue;
    if (is_folder_name(name)) {
      if (auto made = session.make_folder(*target); !made) return made;
      continue;
    }
    const auto mode = entry_mode(archive, index);
    if (!mode) continue;
    // Borrows `entry`, so it is valid only within this pass of the loop. A CRC mismatch arrives
    // here as a negative count.
    auto read = [&](std::span<char> buffer) -> std::expected<size_t, std::string> {
      const zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
      if (got < 0) return std::unexpected(std::string(zip_file_strerror(entry.get())));
      return static_cast<size_t>(got);
    };
    if (auto written = session.write_file(*target, stat.size, *mode, read); !written) return written;
  }
  return {};
}

}  // namespace

Status unpack_zip(const std::filesystem::path& archive_path, const std::filesystem::path& destination,
                  const UnpackSeams& seams) {
  auto file = open_archive(archive_path);
  if (!file) return std::unexpected(file.error());
  int code = 0;
  // On success the archive owns the file and closes it, so `file` is not used afterwards.
  ZipArchive archive(open_zip_from(*file, code));
  if (!archive) return fail(damaged_archive_text(zip_code_text(code)));

  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  uint64_t declared = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0) {
      return fail(damaged_archive_text(zip_strerror(archive.get())));
    }
    if (stat.valid & ZIP_STAT_SIZE) declared = add_declared_size(declared, stat.size);
  }
  if (auto within = check_declared_total(declared); !within) return within;

  // Created only after the total is accepted, so the returns above have nothing to clean up.
  UnpackSession session(destination, declared, seams);
  if (auto done = unpack_entries(archive.get(), count, session); !done) {
    return fail(session.clean_up(done.error()));
  }
  return {};
}

bool zip_readable(const std::filesystem::path& file) {
  auto opened = open_zip_file(file);
  if (!opened) return false;
  ZipArchive archive(*opened);
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  // An archive with no entries counts as unreadable too.
  if (count <= 0) return false;
  for (zip_int64_t i = 0; i < count; ++i) {
    // Each entry is opened but not read, so a CRC mismatch in its data does not change the answer.
    ZipEntry entry(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0));
    if (!entry) return false;
  }
  return true;
}

}  // namespace zelvik

/*
 * Gives access to single ZIP entries by index through libzip. A reader comes from open_or_error,
 * or from open, which drops the reason for a failure. Stored names and indexes are translated by
 * entry_name and find_entry, and extract_entry or read_entry unpacks one entry in pieces to a file
 * or a string. The archive stays open as long as the reader that owns it.
 */
#include "engine/core/archive/zip_reader.hpp"

#include <fmt/format.h>
#include <zip.h>

#include <array>
#include <fstream>

#include "engine/core/archive/zip_open.hpp"
#include "engine/core/fs/io_error.hpp"
#include "base/utf8_path.hpp"

namespace zelvik {

struct ZipReader::Archive {
  zip_t* zip = nullptr;
  // Closes the archive without writing changes back, and with it the file, which the archive has
  // owned since open_zip_from.
  ~Archive() {
    if (zip != nullptr) zip_discard(zip);
  }
};

namespace {

struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

ZipReader::ZipReader(std::unique_ptr<Archive> archive) : archive_(std::move(archive)) {}
// Defaulted here, where Archive is complete, because unique_ptr needs its destructor.
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

std::optional<ZipReader> ZipReader::open(const std::filesystem::path& archive) {
  auto opened = open_or_error(archive);
  if (!opened) return std::nullopt;
  return std::move(*opened);
}

Result<ZipReader> ZipReader::open_or_error(const std::filesystem::path& archive) {
  auto zip = open_zip_file(archive);
  if (!zip) {
    if (zip.error().file) return fail(system_error_text(zip.error().file));
    return fail(zip_code_text(zip.error().zip_code));
  }
  auto opened = std::make_unique<Archive>();
  opened->zip = *zip;
  return ZipReader(std::move(opened));
}

size_t ZipReader::entry_count() const {
  zip_int64_t count = zip_get_num_entries(archive_->zip, 0);
  return count > 0 ? static_cast<size_t>(count) : 0;
}

std::optional<std::string> ZipReader::entry_name(size_t index) const {
  zip_stat_t stat;
  // libzip flags the fields it filled in `valid`, so the name is used only when its bit is set.
  if (zip_stat_index(archive_->zip, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
    return std::nullopt;
  }
  return std::string(stat.name);
}

Status ZipReader::extract_entry(size_t index, const std::filesystem::path& target) const {
  std::unique_ptr<zip_file_t, ZipFileClose> entry(zip_fopen_index(archive_->zip, index, 0));
  if (!entry) return fail(zip_strerror(archive_->zip));
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) return fail(fmt::format("не удалось создать {}", display_path(path_text(target))));
  std::array<char, 64 * 1024> buffer;
  while (true) {
    // libzip compares the CRC when the entry's end is reached, so reading on to 0 is what brings
    // damage to light.
    zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
    if (got < 0) return fail(zip_file_strerror(entry.get()));
    if (got == 0) break;
    if (!out.write(buffer.data(), got)) {
      return fail(fmt::format("не удалось записать {}", display_path(path_text(target))));
    }
  }
  // The stream may still hold buffered bytes; a full disk can show only when close flushes them.
  out.close();
  if (!out) return fail(fmt::format("не удалось записать {}", display_path(path_text(target))));
  return {};
}

std::optional<size_t> ZipReader::find_entry(const std::string& name) const {
  // Compares the stored bytes without converting their encoding, and case matters.
  const zip_int64_t index = zip_name_locate(archive_->zip, name.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return std::nullopt;
  return static_cast<size_t>(index);
}

Result<std::string> ZipReader::read_entry(size_t index, size_t limit) const {
  std::unique_ptr<zip_file_t, ZipFileClose> entry(zip_fopen_index(archive_->zip, index, 0));
  if (!entry) return fail(zip_strerror(archive_->zip));
  std::string bytes;
  std::array<char, 64 * 1024> buffer;
  while (true) {
    zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
    if (got < 0) return fail(zip_file_strerror(entry.get()));
    if (got == 0) break;
    // Counts unpacked bytes before appending, so `bytes` never outgrows the limit: with 100000,
    // after a piece of 65536 at most 34464 more are accepted.
    if (bytes.size() + static_cast<size_t>(got) > limit) {
      return fail(fmt::format("запись архива больше {} байт", limit));
    }
    bytes.append(buffer.data(), static_cast<size_t>(got));
  }
  return bytes;
}

}  // namespace zelvik

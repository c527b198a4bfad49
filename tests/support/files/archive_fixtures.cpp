/*
 * Builds small zip, tar and gzip archives as byte strings and lists extracted folders for
 * comparison. Entries made by the helpers go through libzip, by way of a temporary file, or
 * through libarchive, straight into a string. The patch functions then rewrite header fields in
 * the finished bytes, so that a header can claim something its data does not bear out, and
 * gnu_tar_entry lays out a whole header by hand. A failed step throws, so a test never goes on
 * with half an archive.
 */
#include "support/files/archive_fixtures.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "base/utf8_path.hpp"
#include "platform/file_system.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik::test {

namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// Freeing also closes a writer that is still open, but its result is lost here; the callers
// therefore close explicitly and check.
struct ArchiveWriteFree {
  void operator()(archive* writer) const { archive_write_free(writer); }
};
using Writer = std::unique_ptr<archive, ArchiveWriteFree>;

// Reporting the full size tells libarchive that everything was taken.
la_ssize_t append_to_string(archive*, void* out, const void* data, size_t size) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
  return static_cast<la_ssize_t>(size);
}

// A writer whose output is appended to `out`.
Writer string_writer(std::string& out, int (*set_format)(archive*), bool gzip) {
  Writer writer(archive_write_new());
  check(set_format(writer.get()) == ARCHIVE_OK, "archive format");
  if (gzip) check(archive_write_add_filter_gzip(writer.get()) == ARCHIVE_OK, "gzip filter");
  // One means no padding; otherwise the last block would be filled up to the full block size.
  archive_write_set_bytes_in_last_block(writer.get(), 1);
  // The writer keeps the address of `out`, so the string must stay in place until the writer is
  // closed.
  check(archive_write_open(writer.get(), &out, nullptr, append_to_string, nullptr) == ARCHIVE_OK,
        "archive open");
  return writer;
}

void write_entry(archive* writer, const ArchiveEntry& item) {
  std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                      archive_entry_free);
  archive_entry_set_pathname(entry.get(), item.name.c_str());
  archive_entry_set_perm(entry.get(), item.mode);
  switch (item.kind) {
    case ArchiveEntry::Kind::File:
      archive_entry_set_filetype(entry.get(), AE_IFREG);
      // The size has to be known before the header is written, as the header comes ahead of the
      // data.
      archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.data.size()));
      break;
    case ArchiveEntry::Kind::Folder:
      archive_entry_set_filetype(entry.get(), AE_IFDIR);
      break;
    case ArchiveEntry::Kind::Symlink:
      archive_entry_set_filetype(entry.get(), AE_IFLNK);
      archive_entry_set_symlink(entry.get(), item.data.c_str());
      break;
    // A hard link is a regular entry that names its target; `data` holds that name, and no content
    // is written for it.
    case ArchiveEntry::Kind::Hardlink:
      archive_entry_set_filetype(entry.get(), AE_IFREG);
      archive_entry_set_hardlink(entry.get(), item.data.c_str());
      break;
  }
  check(archive_write_header(writer, entry.get()) == ARCHIVE_OK, "tar header");
  if (item.kind == ArchiveEntry::Kind::File && !item.data.empty()) {
    check(archive_write_data(writer, item.data.data(), item.data.size()) ==
              static_cast<la_ssize_t>(item.data.size()),
          "tar data");
  }
}

// Where a field sits in a local header and in a central header, and its width.
struct FieldPlace {
  // Offsets count from the record's signature.
  size_t local;
  size_t central;
  size_t width;
};

// The central header has one more two-byte field near its start, so each field lies two bytes
// further on there: the CRC at 14 and at 16.
FieldPlace place_of(ZipField field) {
  switch (field) {
    case ZipField::Flags:
      return {6, 8, 2};
    case ZipField::Method:
      return {8, 10, 2};
    case ZipField::Crc:
      return {14, 16, 4};
    case ZipField::UncompressedSize:
      return {22, 24, 4};
  }
  throw std::logic_error("zip field");
}

// Little-endian: the bytes 34 12 (hex) give 0x1234. The casts keep a byte of 0x80 or more from
// being sign-extended.
uint16_t read_u16(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                               static_cast<unsigned char>(bytes[at + 1]) << 8);
}

}  // namespace

ArchiveEntry file_entry(std::string name, std::string data, unsigned mode) {
  return {std::move(name), std::move(data), ArchiveEntry::Kind::File, mode};
}
ArchiveEntry folder_entry(std::string name) {
  return {std::move(name), "", ArchiveEntry::Kind::Folder, 0755};
}
ArchiveEntry symlink_entry(std::string name, std::string target) {
  return {std::move(name), std::move(target), ArchiveEntry::Kind::Symlink, 0777};
}
ArchiveEntry hardlink_entry(std::string name, std::string target) {
  return {std::move(name), std::move(target), ArchiveEntry::Kind::Hardlink, 0644};
}

std::string zip_bytes(const std::vector<ArchiveEntry>& entries) {
  TempDir dir;
  const auto path = dir / "fixture.zip";
  int code = 0;
  zip_t* zip = zip_open(path_utf8(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  check(zip != nullptr, "zip open");
  for (const auto& item : entries) {
    zip_int64_t index = -1;
    // The entry's type in the Unix mode's high bits, as Unix zip tools write them.
    unsigned type = 0100000;
    if (item.kind == ArchiveEntry::Kind::Folder) {
      index = zip_dir_add(zip, item.name.c_str(), ZIP_FL_ENC_UTF_8);
      type = 0040000;
    } else {
      check(item.kind != ArchiveEntry::Kind::Hardlink, "zip has no hard links");
      if (item.kind == ArchiveEntry::Kind::Symlink) type = 0120000;
      // The final 0 leaves the buffer with the caller: libzip reads it only at zip_close, so
      // `entries` must live until then. A symlink's target is stored as its content.
      zip_source_t* source = zip_source_buffer(zip, item.data.data(), item.data.size(), 0);
      check(source != nullptr, "zip source");
      index = zip_file_add(zip, item.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    }
    check(index >= 0, "zip add");
    // The Unix mode sits in the upper 16 bits: a regular file with 0644 is 0100644, or 0x81A4, and
    // becomes 0x81A40000.
    check(zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                           static_cast<zip_uint32_t>(type | item.mode) << 16) == 0,
          "zip attributes");
  }
  // libzip writes the file here, so it can be read back only afterwards.
  check(zip_close(zip) == 0, "zip close");
  return read_file(path);
}

std::string tar_bytes(const std::vector<ArchiveEntry>& entries) {
  std::string out;
  auto writer = string_writer(out, archive_write_set_format_ustar, false);
  for (const auto& item : entries) write_entry(writer.get(), item);
  // Closing writes the end of the archive into `out`, so it must come before the return.
  check(archive_write_close(writer.get()) == ARCHIVE_OK, "tar close");
  return out;
}

std::string gzip_bytes(std::string_view bytes) {
  std::string out;
  // The raw format adds no header of its own and takes a single entry, so the result is just the
  // compressed bytes.
  auto writer = string_writer(out, archive_write_set_format_raw, true);
  write_entry(writer.get(), file_entry("data", std::string(bytes)));
  check(archive_write_close(writer.get()) == ARCHIVE_OK, "gzip close");
  return out;
}

void patch_zip_entry(std::string& zip, std::string_view name, ZipField field, uint32_t value) {
  const FieldPlace place = place_of(field);
  int patched = 0;
  auto patch_at = [&](size_t at) {
    // Lowest byte first, and only as many bytes as the field is wide.
    for (size_t i = 0; i < place.width; ++i) zip[at + i] = static_cast<char>(value >> (8 * i));
    ++patched;
  };
  // Tries every position instead of following the directory's offsets. The 46 bytes are the fixed
  // part of a central header, which keeps the length reads in range.
  for (size_t at = 0; at + 46 <= zip.size(); ++at) {
    if (zip.compare(at, 4, "PK\3\4") == 0 && zip.compare(at + 30, read_u16(zip, at + 26), name) == 0) {
      patch_at(at + place.local);
    } else if (zip.compare(at, 4, "PK\1\2") == 0 && zip.compare(at + 46, read_u16(zip, at + 28), name) == 0) {
      patch_at(at + place.central);
    }
  }
  // One local and one central header must match; a missing or repeated name throws.
  check(patched == 2, "zip entry to patch");
}

void patch_tar_size(std::string& tar, std::string_view name, uint64_t size) {
  for (size_t at = 0; at + 512 <= tar.size(); at += 512) {
    // The zero byte after the name makes the match whole, so "a" does not find "ab".
    if (tar.compare(at, name.size(), name) != 0 || tar[at + name.size()] != '\0') continue;
    char* header = tar.data() + at;
    // Eleven octal digits hold values below 8^11, which is 2^33.
    if (size < (uint64_t{1} << 33)) {
      std::snprintf(header + 124, 12, "%011llo", static_cast<unsigned long long>(size));
    } else {
      header[124] = static_cast<char>(0x80);
      // Larger sizes are stored in binary, lowest byte last, after a first byte with its high bit
      // set: 2^33 puts a 2 in byte 131. Beyond eight bytes a zero is written, as a 64-bit value
      // cannot be shifted that far.
      for (int i = 0; i < 11; ++i) header[135 - i] = static_cast<char>(i < 8 ? size >> (8 * i) : 0);
    }
    // The checksum is summed with its own field as blanks, and after the size has changed.
    std::memset(header + 148, ' ', 8);
    unsigned sum = 0;
    for (int i = 0; i < 512; ++i) sum += static_cast<unsigned char>(header[i]);
    std::snprintf(header + 148, 8, "%06o", sum);
    header[155] = ' ';
    return;
  }
  throw std::runtime_error("tar entry to patch");
}

std::string gnu_tar_entry(std::string_view name, std::string_view data, uint64_t real_size, bool sparse) {
  check(name.size() < 100 && data.size() <= real_size, "gnu tar entry");
  std::string header(512, '\0');
  const auto octal = [&](size_t at, size_t width, uint64_t value) {
    std::snprintf(header.data() + at, width, "%0*llo", static_cast<int>(width - 1),
                  static_cast<unsigned long long>(value));
  };
  header.replace(0, name.size(), name);
  octal(100, 8, 0644);
  octal(108, 8, 0);
  octal(116, 8, 0);
  octal(124, 12, data.size());
  octal(136, 12, 0);
  header[156] = sparse ? 'S' : '0';
  // The length is given because the text ends in a zero byte; without it only seven characters
  // would replace eight and shift the rest of the header.
  header.replace(257, 8, std::string_view("ustar  \0", 8));
  if (sparse) {
    // The stored data is the tail of the file: 10 bytes of a real size of 1000 start at 990, with
    // a hole before them.
    octal(386, 12, real_size - data.size());  // the region's offset
    octal(398, 12, data.size());
  }
  octal(483, 12, real_size);
  std::memset(header.data() + 148, ' ', 8);
  unsigned sum = 0;
  for (char c : header) sum += static_cast<unsigned char>(c);
  std::snprintf(header.data() + 148, 8, "%06o", sum);
  header[155] = ' ';
  std::string entry = header + std::string(data);
  // Rounds up to whole blocks: 512 + 10 bytes become 1024. No end-of-archive blocks are added.
  entry.resize((entry.size() + 511) / 512 * 512, '\0');
  return entry;
}

namespace {

// The walk never enters a link (on Windows a junction too): it is named with "@".
void add_tree(const std::filesystem::path& root, const std::filesystem::path& folder,
              std::vector<std::string>& out) {
  // A folder that cannot be listed adds nothing, so a missing root gives an empty tree.
  const auto entries = platform::list_folder(folder);
  if (!entries) return;
  for (const auto& entry : *entries) {
    const auto path = folder / entry.name;
    std::string rel = path.lexically_relative(root).generic_string();
    if (entry.kind == platform::EntryKind::Link) rel += "@";
    // A folder is named itself before its contents: "a", then "a/b", and a link in it as "a/c@".
    out.push_back(rel);
    if (entry.kind == platform::EntryKind::Folder) add_tree(root, path, out);
  }
}

}  // namespace

std::vector<std::string> tree_of(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  add_tree(folder, folder, out);
  // Sorted, since the order of a folder listing is not fixed.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace zelvik::test

#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zelvik::test {

// One entry of an archive built at test time.
struct ArchiveEntry {
  enum class Kind { File, Folder, Symlink, Hardlink };
  std::string name;
  std::string data;  // a file's bytes, or the name a link points to
  Kind kind = Kind::File;
  unsigned mode = 0644;
};

ArchiveEntry file_entry(std::string name, std::string data, unsigned mode = 0644);
ArchiveEntry folder_entry(std::string name);
ArchiveEntry symlink_entry(std::string name, std::string target);
ArchiveEntry hardlink_entry(std::string name, std::string target);

// A ZIP archive (deflated entries, Unix modes in the external attributes).
std::string zip_bytes(const std::vector<ArchiveEntry>& entries);

// An uncompressed ustar archive, and gzip applied to any bytes.
std::string tar_bytes(const std::vector<ArchiveEntry>& entries);
std::string gzip_bytes(std::string_view bytes);

enum class ZipField { Flags, Method, Crc, UncompressedSize };

// Sets a field of the named entry in both its local and its central header.
void patch_zip_entry(std::string& zip, std::string_view name, ZipField field, uint32_t value);

// Sets the size field of the named entry's tar header (base-256 when the octal
// field cannot hold it) and rewrites the header's checksum.
void patch_tar_size(std::string& tar, std::string_view name, uint64_t size);

// One GNU tar entry (header and data, no end of archive: put it before the
// bytes of tar_bytes) holding `data` whose header claims the file is
// `real_size` bytes long (its "realsize" field); with `sparse`, typeflag "S"
// and a sparse map whose one region puts `data` at the file's end.
std::string gnu_tar_entry(std::string_view name, std::string_view data, uint64_t real_size, bool sparse);

// The relative paths of everything under the folder, sorted; links marked "@".
std::vector<std::string> tree_of(const std::filesystem::path& folder);

}  // namespace zelvik::test

#pragma once
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace zelvik {

// Reads a ZIP archive entry by entry, for callers that pick single entries
// out of it (native libraries) instead of unpacking it whole.
class ZipReader {
 public:
  // Nothing when the file cannot be opened or is not a ZIP archive.
  static std::optional<ZipReader> open(const std::filesystem::path& archive);
  // The same, with the reader's own words for why the archive cannot be read.
  static Result<ZipReader> open_or_error(const std::filesystem::path& archive);

  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  size_t entry_count() const;
  // The name stored in the archive; nothing when the entry cannot be read.
  std::optional<std::string> entry_name(size_t index) const;
  // Creates or truncates `target` and writes the entry's unpacked bytes into it.
  Status extract_entry(size_t index, const std::filesystem::path& target) const;

  // The index of the entry stored under exactly this name.
  std::optional<size_t> find_entry(const std::string& name) const;
  // The entry's unpacked bytes, refused past `limit` bytes.
  Result<std::string> read_entry(size_t index, size_t limit) const;

 private:
  struct Archive;
  explicit ZipReader(std::unique_ptr<Archive> archive);
  std::unique_ptr<Archive> archive_;
};

}  // namespace zelvik

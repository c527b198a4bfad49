#pragma once
#include <filesystem>

namespace zelvik::test {

// For its lifetime the file or folder carries the file system's immutable
// flag (chattr +i): nobody, root included, may remove, rename or change it,
// nor add or remove entries of a folder. The real refusal that root's file
// modes cannot give. Linux only (ext4, tmpfs and the like); throws when the
// flag cannot be set.
class ImmutableEntry {
 public:
  explicit ImmutableEntry(const std::filesystem::path& path);
  ~ImmutableEntry();
  ImmutableEntry(const ImmutableEntry&) = delete;
  ImmutableEntry& operator=(const ImmutableEntry&) = delete;

 private:
  std::filesystem::path path_;
};

}  // namespace zelvik::test

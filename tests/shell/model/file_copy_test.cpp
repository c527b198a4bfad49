/*
 * Checks that a file on disk is brought in line with an image in memory through a temporary file
 * and a rename. The rename is passed in as a function, so tests can count rewrites or make the
 * last step fail.
 */
#include "shell/model/file_copy.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/utf8_path.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;

const std::string kImage = "MZ" + std::string(4000, 'x') + "end";
// The span only borrows the bytes of kImage, which live as long as the program.
std::span<const unsigned char> image() {
  return {reinterpret_cast<const unsigned char*>(kImage.data()), kImage.size()};
}

// Counts whatever lies in the folder, so a temporary left under any name shows up.
size_t entries(const fs::path& dir) { return size_t(std::distance(fs::directory_iterator(dir), {})); }

TEST(FileCopy, MissingFolderIsCreatedAndNoTemporaryRemains) {
  test::TempDir dir;
  const auto target = dir / "bin" / "Loader.dll";
  refresh_file_copy(target, image());
  EXPECT_EQ(test::read_file(target), kImage);
  EXPECT_EQ(entries(dir / "bin"), 1u);
}

TEST(FileCopy, EqualCopyIsNotRewrittenAndOneChangedByteIs) {
  test::TempDir dir;
  const auto target = dir / "Loader.dll";
  test::write_file(target, kImage);
  // A rewrite ends in a rename, so the count tells whether the file was written: 0 for equal
  // bytes, 1 after the change.
  int renames = 0;
  RenameFn counting = [&](const fs::path& from, const fs::path& to) {
    ++renames;
    return real_rename(from, to);
  };
  refresh_file_copy(target, image(), counting);
  EXPECT_EQ(renames, 0);

  std::string changed = kImage;
  // The length stays the same, so comparing sizes alone would miss this change.
  changed[100] = 'y';
  test::write_file(target, changed);
  refresh_file_copy(target, image(), counting);
  EXPECT_EQ(renames, 1);
  EXPECT_EQ(test::read_file(target), kImage);
}

TEST(FileCopy, FailedRenameKeepsTheOldCopyAndRemovesItsTemporaryOnly) {
  test::TempDir dir;
  const auto target = dir / "Loader.dll";
  test::write_file(target, "old");
  // Same name pattern with another number: a cleanup that went by the pattern would delete a file
  // another process is still writing.
  const auto foreign = dir / "Loader.999999.tmp";
  test::write_file(foreign, "another process's write");
  RenameFn busy = [](const fs::path&, const fs::path&) {
    return std::make_error_code(std::errc::text_file_busy);
  };
  refresh_file_copy(target, image(), busy);
  EXPECT_EQ(test::read_file(target), "old");
  // The temporary carries the process id, which is how a process tells its own from the others.
  EXPECT_FALSE(fs::exists(dir / utf8_path("Loader." + std::to_string(getpid()) + ".tmp")));
  EXPECT_TRUE(fs::exists(foreign));
}

}  // namespace
}  // namespace zelvik

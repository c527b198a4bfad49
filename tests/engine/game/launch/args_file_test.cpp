#include "engine/game/launch/args_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/utf8_path.hpp"
#include "support/files/file_size_limit.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;

TEST(WriteArgsFile, WritesOneQuotedLinePerArgumentForItsOwnerOnly) {
  test::TempDir folder;
  test::write_file(folder / utf8_path(kArgsFileName),
                   "an older file, longer than the new one, with other content\n");
  auto path = write_args_file(folder.path(), {"-Xmx2G", "C:\\Games\\say \"hi\"\tnow", "Main"});
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, folder / utf8_path(kArgsFileName));
  EXPECT_EQ(test::read_file(*path), "\"-Xmx2G\"\n\"C:\\\\Games\\\\say \\\"hi\\\"\\tnow\"\n\"Main\"\n");
#ifndef _WIN32
  struct stat info {};
  ASSERT_EQ(::stat(path->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif

  auto empty = write_args_file(folder.path(), {});
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(test::read_file(*empty), "");
}

TEST(WriteArgsFile, NeverWritesThroughALinkAtItsName) {
  test::TempDir folder;
  test::write_file(folder / "elsewhere.txt", "keep me");
  fs::create_symlink(folder / "elsewhere.txt", folder / utf8_path(kArgsFileName));
  auto path = write_args_file(folder.path(), {"-Xmx2G"});
  ASSERT_TRUE(path) << path.error();
  EXPECT_FALSE(fs::is_symlink(*path));
  EXPECT_EQ(test::read_file(folder / "elsewhere.txt"), "keep me");
}

TEST(WriteArgsFile, ReportsAFileThatCannotBeCreated) {
  test::TempDir folder;
  // Something that is not removed as a file holds the name.
  fs::create_directories(folder / utf8_path(kArgsFileName) / "inside");
  auto path = write_args_file(folder.path(), {"-Xmx2G"});
  ASSERT_FALSE(path);
  EXPECT_TRUE(path.error().starts_with("Не удалось подготовить запуск сборки: ")) << path.error();
  EXPECT_NE(path.error().find("(os error "), std::string::npos) << path.error();
  EXPECT_TRUE(fs::exists(folder / utf8_path(kArgsFileName) / "inside"));
}

// The file is never written anywhere but at its own name, and never left
// half-written for Java to read: a link that turns up between the removal of
// an old file and the creation, or a write that cannot finish, fails the
// launch instead.
TEST(WriteArgsFile, ALinkPlantedAfterTheRemovalOrAFailedWriteLeavesNothing) {
  test::TempDir folder;
  const auto file = folder / utf8_path(kArgsFileName);
  test::write_file(folder / "elsewhere.txt", "keep me");
  test::write_file(file, "an older file");
  ArgsFileSeams planting{.remove = [&](const fs::path& path) {
    auto removed = ArgsFileSeams::real().remove(path);
    fs::create_symlink(folder / "elsewhere.txt", path);
    return removed;
  }};
  auto through_link = write_args_file(folder.path(), {"-Xmx2G", "--accessToken", "secret"}, planting);
  ASSERT_FALSE(through_link);
  EXPECT_EQ(through_link.error(), "Не удалось подготовить запуск сборки: File exists (os error 17)");
  EXPECT_EQ(test::read_file(folder / "elsewhere.txt"), "keep me");
  fs::remove(file);

  std::expected<fs::path, std::string> cut_short;
  {
    test::FileSizeLimit limit(8);
    cut_short = write_args_file(folder.path(), {"-Xmx2G", "--accessToken", "secret"});
  }
  ASSERT_FALSE(cut_short);
  EXPECT_EQ(cut_short.error(), "Не удалось подготовить запуск сборки: File too large (os error 27)");
  EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
}

}  // namespace
}  // namespace zelvik

#include "engine/game/launch/args_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;

TEST(WriteArgsFile, WritesOneQuotedLinePerArgumentForItsOwnerOnly) {
  test::TempDir folder;
  test::write_file(folder / kArgsFileName, "an older file, longer than the new one, with other content\n");
  auto path = write_args_file(folder.path(), {"-Xmx2G", "C:\\Games\\say \"hi\"\tnow", "Main"});
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, folder / kArgsFileName);
  EXPECT_EQ(test::read_file(*path), "\"-Xmx2G\"\n\"C:/Games/say \\\"hi\\\"now\"\n\"Main\"\n");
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
  fs::create_symlink(folder / "elsewhere.txt", folder / kArgsFileName);
  auto path = write_args_file(folder.path(), {"-Xmx2G"});
  ASSERT_TRUE(path) << path.error();
  EXPECT_FALSE(fs::is_symlink(*path));
  EXPECT_EQ(test::read_file(folder / "elsewhere.txt"), "keep me");
}

TEST(WriteArgsFile, ReportsAFileThatCannotBeCreated) {
  test::TempDir folder;
  // Something that is not removed as a file holds the name.
  fs::create_directories(folder / kArgsFileName / "inside");
  auto path = write_args_file(folder.path(), {"-Xmx2G"});
  ASSERT_FALSE(path);
  EXPECT_TRUE(path.error().starts_with("Не удалось подготовить запуск сборки: ")) << path.error();
  EXPECT_NE(path.error().find("(os error "), std::string::npos) << path.error();
  EXPECT_TRUE(fs::exists(folder / kArgsFileName / "inside"));
}

TEST(CommandLineWeight, CountsEachArgumentsBytesPlusThree) {
  EXPECT_EQ(command_line_weight({}), 0u);
  EXPECT_EQ(command_line_weight({"", "ab", "Мир"}), 3u + 5u + 9u);
}

}  // namespace
}  // namespace zelvik

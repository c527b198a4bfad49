#include <gtest/gtest.h>

#include "base/utf8_path.hpp"
#include "engine/core/fs/atomic_write.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/fs/safe_path.hpp"
#include "engine/core/fs/whole_file.hpp"
#include "platform/file_handle.hpp"
#include "platform/file_system.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

// Cyrillic (outside ASCII and any one ANSI code page's reach together with the
// emoji) and an emoji outside the Basic Multilingual Plane (a surrogate pair
// in UTF-16).
constexpr std::string_view kName = "Зельвик 😀 ñ";

TEST(WindowsUnicodePath, TextAndPathsTurnIntoEachOtherWithoutLoss) {
  const auto path = utf8_path(std::string("C:\\Игры\\") + std::string(kName));
  EXPECT_EQ(path.native(), L"C:\\\u0418\u0433\u0440\u044b\\\u0417\u0435\u043b\u044c\u0432\u0438\u043a "
                           L"\xD83D\xDE00 \u00f1");
  EXPECT_EQ(path_utf8(path), std::string("C:\\Игры\\") + std::string(kName));
  // A lone surrogate (a name Windows allows) comes back as the same path.
  const std::filesystem::path lone(std::wstring(L"a\xD800z"));
  EXPECT_EQ(utf8_path(path_utf8(lone)), lone);
  EXPECT_EQ(path_text(lone), "a\xEF\xBF\xBDz") << "shown with U+FFFD";
}

// Outside names (mods, libraries, loader outputs) reach the disk through the
// safe joins: each name keeps its characters.
TEST(WindowsUnicodePath, SafeJoinsKeepEveryName) {
  test::TempDir dir;
  const std::wstring mod = L"\u041c\u043e\u0434 \xD83D\xDE00 \u00f1.jar";
  auto joined = safe_join(dir.path(), "Моды/Мод 😀 ñ.jar");
  ASSERT_TRUE(joined) << joined.error();
  EXPECT_EQ(joined->native(), dir.path().native() + L"\\\u041c\u043e\u0434\u044b\\" + mod);
  auto child = safe_child_path(dir.path(), "Мод 😀 ñ.jar");
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(child->filename().native(), mod);
}

TEST(WindowsUnicodePath, FilesUnderSuchANameAreWrittenReadRenamedAndRemoved) {
  test::TempDir dir;
  const auto folder = dir / utf8_path(kName);
  const auto file = folder / utf8_path(std::string(kName) + ".json");
  ASSERT_TRUE(write_file_atomic(file, "{}"));
  EXPECT_EQ(read_whole_file(file).value(), std::optional<std::string>("{}"));
  const auto status = platform::entry_status(file);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->kind, platform::EntryKind::File);
  EXPECT_EQ(status->size, 2u);
  EXPECT_TRUE(platform::readable(file));

  const auto renamed = folder / utf8_path("второй 😀.json");
  EXPECT_FALSE(platform::rename_replacing(file, renamed));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(std::filesystem::exists(renamed));
  // Listed under its own name, as the system holds it.
  const auto listed = std::filesystem::directory_iterator(folder)->path().filename();
  EXPECT_EQ(path_utf8(listed), "второй 😀.json");

  EXPECT_FALSE(platform::remove_tree(folder));
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(WindowsUnicodePath, ErrorTextsNameThePathInUtf8) {
  test::TempDir dir;
  const auto missing = dir / utf8_path(kName) / "x.json";
  const auto opened = platform::FileHandle::open_read(missing);
  ASSERT_FALSE(opened.has_value());
  const auto text = io_error_text("Чтение файла", missing, opened.error());
  EXPECT_NE(text.find(std::string(kName)), std::string::npos) << text;
}

}  // namespace
}  // namespace zelvik

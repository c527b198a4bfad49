#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "base/utf8_path.hpp"
#include "engine/core/fs/atomic_write.hpp"
#include "engine/core/fs/whole_file.hpp"
#include "platform/file_system.hpp"
#include "platform/windows/wide_text.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

using platform::windows::long_path;

// Names enough to pass the classic limit: 26 folders of 10 letters.
std::wstring deep(std::wstring_view separator) {
  std::wstring names;
  for (wchar_t letter = L'a'; letter <= L'z'; ++letter) {
    names += std::wstring(10, letter);
    if (letter != L'z') names += separator;
  }
  return names;
}

TEST(LongPath, TakesThePrefixedFormOnlyPastTheLimitAndNormalisedAsWindowsWould) {
  const std::wstring names = deep(L"\\");
  struct Case {
    std::wstring path;
    std::wstring expected;
  };
  const Case cases[] = {
      // Short paths stay as they are: Windows normalises them itself.
      {L"C:\\Games\\..\\mc\\.\\mods", L"C:\\Games\\..\\mc\\.\\mods"},
      {L"mods\\a.jar", L"mods\\a.jar"},
      {L"C:\\" + names, L"\\\\?\\C:\\" + names},
      {L"C:/" + deep(L"/"), L"\\\\?\\C:\\" + names},
      // "." and empty names go, ".." takes the name before it.
      {L"C:\\.\\" + deep(L"\\\\.\\") + L"\\", L"\\\\?\\C:\\" + names},
      {L"C:\\" + names + L"\\extra\\..\\.\\x\\..", L"\\\\?\\C:\\" + names},
      // Never above the drive or the share.
      {L"C:\\..\\..\\" + names, L"\\\\?\\C:\\" + names},
      {L"\\\\server\\share\\" + names, L"\\\\?\\UNC\\server\\share\\" + names},
      {L"\\\\server\\share\\..\\..\\" + names, L"\\\\?\\UNC\\server\\share\\" + names},
      // Already in the long form, or a device: untouched.
      {L"\\\\?\\C:\\" + names + L"\\..\\x", L"\\\\?\\C:\\" + names + L"\\..\\x"},
      {L"\\\\.\\pipe\\" + names, L"\\\\.\\pipe\\" + names},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(long_path(c.path), c.expected) << platform::windows::narrow(c.path);
  }

  // A relative path is taken from the current folder.
  wchar_t current[MAX_PATH];
  const DWORD length = GetCurrentDirectoryW(MAX_PATH, current);
  ASSERT_GT(length, 2u);
  std::wstring base(current, length);
  if (base.back() == L'\\') base.pop_back();
  ASSERT_EQ(base[1], L':') << "the tests run from a drive";
  EXPECT_EQ(long_path(L".\\" + names), L"\\\\?\\" + base + L"\\" + names);
}

// A game folder deep in a user's folders: every step of the engine's file
// work on a path of 300 characters and more, with names outside ASCII.
TEST(LongPath, TheEngineWritesReadsRenamesAndRemovesPastTheLimit) {
  test::TempDir dir;
  std::string names;
  for (int i = 0; utf8_path(names).native().size() < 300; ++i) names += "Папка-😀-" + std::to_string(i) + "\\";
  const auto folder = dir / utf8_path(names);
  ASSERT_GT(folder.native().size(), 300u);

  const auto file = folder / utf8_path("версия 😀.json");
  ASSERT_TRUE(write_file_atomic(file, "{}"));
  EXPECT_EQ(read_whole_file(file).value(), std::optional<std::string>("{}"));
  const auto status = platform::entry_status(file);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->size, 2u);

  const auto moved = folder / utf8_path("ещё одна.json");
  EXPECT_FALSE(platform::rename_replacing(file, moved));
  EXPECT_FALSE(platform::entry_status(file));
  EXPECT_FALSE(platform::create_folders(folder / "x" / "y"));
  EXPECT_EQ(platform::entry_status(folder / "x" / "y")->kind, platform::EntryKind::Folder);
  EXPECT_FALSE(platform::remove_file(moved));
  EXPECT_FALSE(platform::remove_tree(dir / utf8_path(names.substr(0, names.find('\\')))));
  EXPECT_FALSE(platform::entry_status(folder));
}

}  // namespace
}  // namespace zelvik

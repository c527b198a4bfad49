// What a player's Russian Windows does differently: the ANSI code page is
// 1251 and the system speaks Russian. These tests run in such a Wine
// (LC_ALL=ru_RU.UTF-8, set for the suite in tests/windows.cmake).
#include <gtest/gtest.h>
#include <windows.h>

#include <system_error>

#include "engine/core/fs/io_error.hpp"
#include "engine/core/fs/whole_file.hpp"
#include "engine/game/launch/args_file.hpp"
#include "support/temp_dir.hpp"

namespace zelvik {
namespace {

class WindowsInRussianLocale : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetACP(), 1251u) << "the suite needs a Russian Wine (LC_ALL=ru_RU.UTF-8)";
  }
};

TEST_F(WindowsInRussianLocale, SystemErrorTextsAreTheSystemsRussianWordsInUtf8) {
  EXPECT_EQ(system_error_text({ERROR_ACCESS_DENIED, std::system_category()}), "Доступ запрещён (os error 5)");

  // A failure as the file layer meets it: a file held open without sharing.
  test::TempDir dir;
  const auto file = dir / "launcher.log";
  test::write_file(file, "old");
  HANDLE holder = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const auto error = write_whole_file(file, "new");
  CloseHandle(holder);
  ASSERT_TRUE(error);
  const auto text = io_error_text("Запись файла", file, error);
  EXPECT_TRUE(text.starts_with("Запись файла: Конфликт совместного доступа (os error 32) — ")) << text;
}

// Java reads its argument file in the ANSI code page: Cyrillic goes in as
// Windows-1251; a character 1251 lacks is never written as another one
// (Windows' best fit would make "ñ" an "n"), the launch is refused instead.
TEST_F(WindowsInRussianLocale, TheArgumentFileIsInTheCodePageAndRefusesWhatItCannotCarry) {
  test::TempDir dir;
  auto written = write_args_file(dir.path(), {"-Dname=Зельвик №1", "C:\\Игры\\mc"});
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(test::read_file(*written),
            "\"-Dname=\xC7\xE5\xEB\xFC\xE2\xE8\xEA \xB9\x31\"\n\"C:\\\\\xC8\xE3\xF0\xFB\\\\mc\"\n");

  struct Case {
    const char* argument;
    const char* named;
  };
  for (const auto& c : {Case{"C:\\Games\\Español", "ñ"}, Case{"C:\\游戏\\mc", "游"}, Case{"-Dicon=😀", "😀"}}) {
    std::filesystem::remove(*written);
    auto refused = write_args_file(dir.path(), {"-Xmx2G", c.argument});
    ASSERT_FALSE(refused) << c.argument;
    EXPECT_EQ(
        refused.error(),
        fmt::format("Не удалось подготовить запуск сборки: Java не прочтёт знак «{}» — его нет в кодировке "
                    "Windows (кодовая страница 1251). Убери его из названий папок и параметров запуска",
                    c.named));
    EXPECT_FALSE(std::filesystem::exists(*written)) << c.argument;
  }
}

}  // namespace
}  // namespace zelvik

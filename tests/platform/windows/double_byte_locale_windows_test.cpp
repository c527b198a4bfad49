// A Windows whose ANSI code page is a double-byte one (932 here, Japanese; 936,
// 949 and 950 are alike): a character's second byte can be 0x5C, the
// backslash. These tests run in such a Wine (LC_ALL=ja_JP.UTF-8, set for the
// suite in tests/windows.cmake).
#include <gtest/gtest.h>
#include <windows.h>

#include "engine/game/launch/args_file.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

class WindowsInJapaneseLocale : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetACP(), 932u) << "the suite needs a Japanese Wine (LC_ALL=ja_JP.UTF-8)";
  }
};

// Java reads the argument file byte by byte: a 0x5C that is the second byte of
// "ソ" (83 5C) or "表" (95 5C) is escaped like every backslash, so it reads back
// as that byte of the character and never escapes the closing quote.
TEST_F(WindowsInJapaneseLocale, ACharacterWhoseSecondByteIsABackslashReadsBackWhole) {
  test::TempDir dir;
  auto written = write_args_file(dir.path(), {"C:\\Users\\ソ", "-Dtable=表", "ソ\""});
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(test::read_file(*written),
            "\"C:\\\\Users\\\\\x83\\\\\"\n\"-Dtable=\x95\\\\\"\n\"\x83\\\\\\\"\"\n");
}

}  // namespace
}  // namespace zelvik

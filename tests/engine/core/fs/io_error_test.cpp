/*
 * Checks the text shown to the player when a file operation fails. io_error_text joins the action,
 * the system's message with its number and the path, and adds a hint for errors that a locked file
 * can cause. The path goes through the same shortening that display_path does, which replaces the
 * home folder with "~", so each test sets the home folder first.
 */
#include "engine/core/fs/io_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "base/utf8_path.hpp"
#include "platform/known_folders.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

using test::ScopedEnv;

// The generic category makes value() the plain errno number and message() its system text, the two
// parts the expected line is built from.
std::error_code errno_code(int value) { return {value, std::generic_category()}; }

TEST(IoErrorText, BusyFailuresCarryTheLockedFileHint) {
  ScopedEnv home("HOME", "/home/player");
  struct Case {
    int error;
    bool busy;
  };
  // The first five get the hint; a missing file, a full disk and a device error do not, as closing
  // another program would not cure them.
  const Case cases[] = {{EACCES, true},    {EPERM, true},   {EBUSY, true},   {ETXTBSY, true},
                        {ENOTEMPTY, true}, {ENOENT, false}, {ENOSPC, false}, {EIO, false}};
  for (const auto& c : cases) {
    const auto text = io_error_text("Запись файла", "/home/player/.local/x.json", errno_code(c.error));
    const std::string head = "Запись файла: " + errno_code(c.error).message() + " (os error " +
                             std::to_string(c.error) + ") — ~/.local/x.json";
    EXPECT_EQ(text, c.busy ? head + std::string(kBusyHint) : head) << c.error;
  }
}

TEST(DisplayPath, ShortensHomeInEveryVariantButKeepsCase) {
  // The slash at the end of HOME is dropped before matching, so the slash after the folder name
  // survives in "~/a".
  ScopedEnv home("HOME", "/home/player/");
  EXPECT_EQ(display_path("/home/player/a and /home/player/b"), "~/a and ~/b");
  EXPECT_EQ(display_path("\\home\\player\\AppData"), "~\\AppData");
  EXPECT_EQ(display_path("/HOME/PLAYER/x"), "/HOME/PLAYER/x");
  {
    // Replacing a lone "/" would turn "/etc/x" into "~etc/x~"-like nonsense, since each separator
    // would match.
    ScopedEnv root_home("HOME", "/");
    EXPECT_EQ(display_path("/etc/x"), "/etc/x") << "a one-character home changes nothing";
  }
  {
    ScopedEnv one_char("HOME", "/a/");
    EXPECT_EQ(display_path("/a/x"), "~/x") << "'/a' is two characters and is shortened";
  }
}

#ifdef _WIN32
TEST(DisplayPath, ShortensTheWindowsProfileFolderInBothSeparatorsButKeepsCase) {
  test::IsolatedHome isolated;
  // On Windows the home folder comes from the known folders, so these replace the ones
  // IsolatedHome set.
  platform::set_known_folders_for_tests(
      platform::KnownFoldersForTests{utf8_path("C:\\Users\\Player"), utf8_path("C:\\Users\\Player\\AppData\\Roaming")});
  EXPECT_EQ(display_path("C:\\Users\\Player\\AppData"), "~\\AppData");
  EXPECT_EQ(display_path("C:/Users/Player/AppData"), "~/AppData");
  EXPECT_EQ(display_path("c:\\users\\player\\x"), "c:\\users\\player\\x");
  platform::set_known_folders_for_tests(platform::KnownFoldersForTests{utf8_path("C:\\Пользователи\\Игрок"), {}});
  EXPECT_EQ(display_path("C:\\Пользователи\\Игрок\\Игры"), "~\\Игры");
}
#endif

}  // namespace
}  // namespace zelvik

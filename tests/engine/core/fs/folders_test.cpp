/*
 * Checks where the launcher looks for its data folder and its game folder, and the form in which
 * two paths are compared. The data folder comes from the environment or the system's known
 * folders, and the game folder is then read from game-root.txt inside it, with "minecraft" beside
 * that file as the fallback. An IsolatedHome is set up before the folder functions are called, so
 * they resolve inside a temporary place. Both lookups run again on each call, which lets a test
 * change the source and see the new answer at once.
 */
#include "engine/core/fs/folders.hpp"

#include <gtest/gtest.h>

#include "base/utf8_path.hpp"
#include "platform/known_folders.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

using test::IsolatedHome;
using test::ScopedEnv;
using test::write_file;

TEST(DataDir, FollowsXdgDataHomeElseHomeAndIsRecomputedEachCall) {
  IsolatedHome home;
  EXPECT_EQ(data_dir(), home.root() / "data" / "ru.zelvikrp.launcher");
  {
    // nullopt takes the variable away for this block only, so the path has to come from the home
    // folder.
    ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(data_dir(), home.home() / ".local/share/ru.zelvikrp.launcher");
  }
  {
    // A relative XDG_DATA_HOME is invalid by the XDG rules and is ignored.
    ScopedEnv relative("XDG_DATA_HOME", "relative/place");
    EXPECT_EQ(data_dir(), home.home() / ".local/share/ru.zelvikrp.launcher");
  }
  EXPECT_FALSE(std::filesystem::exists(data_dir())) << "data_dir never creates anything";
}

#ifdef _WIN32
TEST(DataDir, IsTheRoamingApplicationDataFolderWithTheLaunchersName) {
  IsolatedHome home;
  EXPECT_EQ(data_dir(), home.root() / "data" / "ru.zelvikrp.launcher");
  // Replaces the roaming folder after data_dir has already answered once; an answer kept from the
  // first call would fail the next check.
  platform::set_known_folders_for_tests(
      platform::KnownFoldersForTests{home.home(), home.root() / utf8_path("Данные 😀")});
  EXPECT_EQ(data_dir(), home.root() / utf8_path("Данные 😀") / "ru.zelvikrp.launcher") << "asked on every call";
  EXPECT_FALSE(std::filesystem::exists(data_dir())) << "data_dir never creates anything";
}
#endif

TEST(GameDir, ReadsGameRootTextOnEveryCall) {
  IsolatedHome home;
  const auto root_file = data_dir() / "game-root.txt";
  const auto fallback = data_dir() / "minecraft";

  struct Case {
    const char* name;
    std::optional<std::string> content;
    std::filesystem::path expected;
  };
  // White space is trimmed at both ends by Unicode rules, so U+3000 and U+00A0 go too, while the
  // space inside "my mc" stays. Text that is empty after trimming counts as no file at all.
  const Case cases[] = {
      {"missing file", std::nullopt, fallback},
      {"spaces before, line break after", "  /games/my mc\n", "/games/my mc"},
      {"unicode white space around", "\u3000/games/x\u00a0\r\n", "/games/x"},
      {"only white space", " \t\r\n ", fallback},
      {"empty", "", fallback},
      // A Linux folder name is bytes: the folder change records a name that
      // is not UTF-8 as it is, and it must lead back to that folder.
      {"not UTF-8", "/games/\xff\xfe", "/games/\xff\xfe"},
      {"relative path kept as is", "games/rel", "games/rel"},
      {"Cyrillic", "/игры/зельвик", "/игры/зельвик"},
  };
  for (const auto& c : cases) {
    // Each case starts without the file, so "missing file" really has none and no text is left
    // from the case before.
    std::filesystem::remove(root_file);
    if (c.content) write_file(root_file, *c.content);
    EXPECT_EQ(game_dir(), c.expected) << c.name;
  }
  // The last case left a regular file here, and create_directories cannot put a folder in its
  // place.
  std::filesystem::remove(root_file);
  std::filesystem::create_directories(root_file);
  EXPECT_EQ(game_dir(), fallback) << "a folder in the file's place";
}

TEST(EnsureGameDir, CreatesTheChainOrNamesTheFullPathAndSystemReason) {
  IsolatedHome home;
  // There is no game-root.txt yet, so this builds the fallback with its missing parents.
  auto made = ensure_game_dir();
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_TRUE(std::filesystem::is_directory(*made));

  // A regular file where a parent folder should be: creation must fail.
  write_file(home.root() / "blocker", "x");
  const auto wanted = home.root() / "blocker" / "games";
  // ensure_game_dir takes no path, so the impossible folder is passed to it through game-root.txt.
  write_file(data_dir() / "game-root.txt", wanted.string());
  auto failed = ensure_game_dir();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "Папка игры недоступна: " + wanted.string() +
                                " (Not a directory (os error 20)). Проверь диск или выбери другую папку в "
                                "настройках.");
}

TEST(PathKey, ComparisonForm) {
  struct Case {
    const char* in;
    const char* key;
  };
  // Backslashes become slashes, trailing slashes go and letters are lowered beyond ASCII as well.
  // "C:\" therefore loses its only slash and becomes "c:".
  const Case cases[] = {
      {"C:\\Users\\Player\\", "c:/users/player"},
      {"c:/users/player", "c:/users/player"},
      {"C:\\", "c:"},
      {"/Home/Игрок/Зельвик///", "/home/игрок/зельвик"},
      {"/ÄÖ/STRASSE", "/äö/strasse"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_key(utf8_path(c.in)), c.key) << c.in;
}

}  // namespace
}  // namespace zelvik

/*
 * Pins down which folders the game may be put in. The first test asks is_system_folder alone about
 * a table of paths. The second takes the whole route of a choice, remember_picked_folder and then
 * set_game_folder, and compares the refusal texts word for word before it lets one folder through.
 * Both prepare their surroundings first: a changed variable in one, a home of the test's own and a
 * replaced filesystem query in the other.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/settings/game_folder.hpp"
#include "platform/known_folders.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;

// Wine's own layout: C:\windows, C:\Program Files, C:\Program Files (x86),
// C:\ProgramData, C:\users (its profiles folder).
TEST(WindowsGameFolder, TheSystemsAndTheProgramsFoldersAndTheProfilesFolderAreRefused) {
  // A program folder moved by its variable is refused as well.
  const test::ScopedEnv moved("ProgramFiles(x86)", "D:\\Apps (x86)");
  struct Case {
    const char* folder;
    bool system;
  };
  // Folders are matched by whole names, with case, slash direction and dot-dot evened out:
  // c:/program files/games/ counts as C:\Program Files\Games, C:\Program Files2 merely shares a
  // beginning, and C:\Program Files\..\Games comes down to C:\Games.
  const Case cases[] = {
      {"C:\\windows", true},
      {"C:\\Windows\\Temp\\mc", true},
      {"c:/WINDOWS/system32/", true},
      {"C:\\Program Files", true},
      {"C:\\Program Files\\Games", true},
      {"c:/program files/games/", true},
      {"C:\\Program Files (x86)\\mc", true},
      {"C:\\ProgramData\\mc", true},
      {"D:\\Apps (x86)\\mc", true},
      {"C:\\users", true},
      {"C:\\Program Files2", false},
      {"C:\\Program Files\\..\\Games", false},
      {"C:\\Programs\\mc", false},
      {"C:\\users\\alex\\Games", false},
      {"D:\\Games\\mc", false},
      {"D:\\Apps\\mc", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_system_folder(utf8_path(c.folder)), c.system) << c.folder;
}

TEST(WindowsGameFolder, DrivesSharesAndTheProfileItselfAreRefused) {
  test::IsolatedHome home;
  GameFolderSeams seams = real_game_folder_seams();
  // Z: stands for a network drive.
  seams.filesystem_type = [](const fs::path& folder) -> std::optional<std::string> {
    return path_key(folder).starts_with("z:") ? "cifs" : "ntfs";
  };
  const std::string network = "Сетевую папку выбрать нельзя — выбери папку на этом компьютере";
  const std::string root = "Корень диска выбрать нельзя — создай в нём отдельную папку";
  const std::string home_text = home.home().string();
  struct Case {
    std::string picked;
    std::string expected;
  };
  // The seam has "ntfs" for the two paths that begin with two backslashes, so their refusal rests
  // on the form of the path. C: and C:Games depend on the drive's current folder and \Games\mc on
  // the current drive, hence the demand for a full path.
  const Case cases[] = {
      {"\\\\server\\share\\mc", network},
      {"\\\\?\\C:\\Games\\mc", network},
      {"Z:\\Games\\mc", network},
      {"C:\\", root},
      {"D:\\", root},
      {"d:/", root},
      {"C:", "Нужен полный путь к папке"},
      {"C:Games", "Нужен полный путь к папке"},
      {"\\Games\\mc", "Нужен полный путь к папке"},
      {home_text, "Домашнюю папку целиком выбрать нельзя — создай в ней отдельную папку"},
      {home_text + "\\", "Домашнюю папку целиком выбрать нельзя — создай в ней отдельную папку"},
      {"C:\\Program Files\\Games", "Системную папку выбрать нельзя — выбери свою"},
      {"C:\\Users", "Системную папку выбрать нельзя — выбери свою"},
  };
  for (const auto& c : cases) {
    remember_picked_folder(utf8_path(c.picked));
    auto result = set_game_folder(c.picked, true, seams);
    ASSERT_FALSE(result.has_value()) << c.picked;
    EXPECT_EQ(result.error(), c.expected) << c.picked;
  }
  // One check after the loop covers the thirteen refusals together: had one of them stored its
  // folder, the file would be there.
  EXPECT_FALSE(fs::exists(data_dir() / utf8_path(kGameRootFile)));

  // A folder inside the profile is the player's.
  const auto games = home.home() / "Games" / "mc";
  remember_picked_folder(games);
  auto accepted = set_game_folder(games.string(), true, seams);
  ASSERT_TRUE(accepted.has_value()) << accepted.error();
  EXPECT_EQ(game_dir(), games);
}

}  // namespace
}  // namespace zelvik

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/settings/game_folder.hpp"
#include "engine/core/settings/game_folder_move.hpp"
#include "platform/file_system.hpp"
#include "support/files/folder_link.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using test::IsolatedHome;
using test::read_file;
using test::write_file;

// Every file (with its content) and link under a folder, by relative path.
// Every file under the root with its bytes, and every link with where it
// leads ("-> <folder>"); the walk never enters a link.
void add_snapshot(const fs::path& root, const fs::path& folder, std::map<std::string, std::string>& found) {
  const auto entries = platform::list_folder(folder);
  if (!entries) return;
  for (const auto& entry : *entries) {
    const auto path = folder / entry.name;
    const auto rel = path.lexically_relative(root).generic_string();
    if (entry.kind == platform::EntryKind::Link) {
      const auto leads_to = platform::final_path(path);
      found[rel] = "-> " + (leads_to ? leads_to->generic_string() : "nowhere");
    } else if (entry.kind == platform::EntryKind::Folder) {
      add_snapshot(root, path, found);
    } else {
      found[rel] = read_file(path);
    }
  }
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> found;
  add_snapshot(root, root, found);
  return found;
}

// A game folder with worlds, a version, libraries, assets, and the object
// store, which never moves.
void fill_game_folder(const fs::path& dir) {
  write_file(dir / "profiles/server/saves/World/level.dat", "world bytes");
  write_file(dir / "profiles/server/options.txt", "fov:90");
  write_file(dir / "versions/1.20.1/1.20.1.jar", "jar");
  write_file(dir / "libraries/org/lib/1.0/lib-1.0.jar", "lib");
  write_file(dir / "assets/indexes/5.json", "{}");
  write_file(dir / "objects/ab/abcdef", "object");
}

// An isolated home whose default game folder is filled; the player picks
// ~/Games/mc.
struct FilledGameFolder {
  IsolatedHome home;
  fs::path old_dir = game_dir();
  fs::path new_dir = home.home() / "Games" / "mc";
  std::map<std::string, std::string> before;
  FilledGameFolder() {
    fill_game_folder(old_dir);
    before = snapshot(old_dir);
  }
};

std::error_code errno_code(int value) { return {value, std::generic_category()}; }

// What the system says to a file written where a folder stands.
#ifdef _WIN32
const std::string kFolderInTheWay = "Access denied (os error 5)";
#else
const std::string kFolderInTheWay = "Is a directory (os error 21)";
#endif

// The text of an injected failure, as the system words it.
std::string errno_text(int value) { return system_error_text(errno_code(value)); }

GameFolderSeams local_seams() {
  GameFolderSeams seams = real_game_folder_seams();
  seams.filesystem_type = [](const fs::path& p) -> std::optional<std::string> {
    if (p.string().starts_with("/mnt/nas")) return "nfs4";
    if (p.string().starts_with("/mnt/sshfs")) return "fuse.sshfs";
    return "ext4";
  };
  return seams;
}

Result<std::string> pick_and_set(const fs::path& picked, std::string_view text,
                                 const GameFolderSeams& seams = local_seams()) {
  remember_picked_folder(picked);
  return set_game_folder(text, true, seams);
}

struct Refusal {
  std::string picked;
  std::string expected;
};

void expect_refused(const std::vector<Refusal>& cases) {
  for (const auto& c : cases) {
    auto result = pick_and_set(utf8_path(c.picked), c.picked);
    ASSERT_FALSE(result.has_value()) << c.picked;
    EXPECT_EQ(result.error(), c.expected) << c.picked;
  }
  EXPECT_FALSE(fs::exists(data_dir() / utf8_path(kGameRootFile)));
}

const std::string kNetwork = "Сетевую папку выбрать нельзя — выбери папку на этом компьютере";
const std::string kSystem = "Системную папку выбрать нельзя — выбери свою";

TEST(SetGameFolder, RefusesFoldersThatCannotHoldTheGame) {
  IsolatedHome home;
  const std::string home_text = path_utf8(home.home());
  write_file(home.home() / "a-file", "x");
  // The system's own answer to a folder made under a file.
  const std::error_code not_a_folder = platform::create_folders(home.home() / "a-file" / "mc");
  ASSERT_TRUE(not_a_folder);

  expect_refused({
      {"//server/share/mc", kNetwork},
      {"\\\\server\\share\\mc", kNetwork},
      {"games/mc", "Нужен полный путь к папке"},
      {home_text, "Домашнюю папку целиком выбрать нельзя — создай в ней отдельную папку"},
      {home_text + "/", "Домашнюю папку целиком выбрать нельзя — создай в ней отдельную папку"},
      {path_utf8(data_dir()), "Эта папка занята самим лаунчером — выбери другую"},
      {home_text + "/a-file/mc", fmt::format("Папка недоступна: {}", system_error_text(not_a_folder))},
  });
}

// Linux's own folders (Windows': WindowsGameFolder.*).
TEST(SetGameFolder, RefusesLinuxRootsSystemFoldersAndNetworkMounts) {
  IsolatedHome home;
  expect_refused({
      {"/mnt/nas/games/mc", kNetwork},
      {"/mnt/sshfs/mc", kNetwork},
      {"/", "Корень диска выбрать нельзя — создай в нём отдельную папку"},
      {"/usr", kSystem},
      {"/usr/games/mc", kSystem},
      {"/USR/Games/", kSystem},
      {"/var/lib/mc", kSystem},
      {"/etc", kSystem},
      {"/root/mc", kSystem},
  });
}

TEST(SetGameFolder, SystemFoldersAndMountParents) {
  struct Case {
    const char* folder;
    bool system;
  };
  const Case cases[] = {
      {"/run", true},
      {"/run/user/1000/mc", true},
      {"/run/media", true},
      {"/run/media/alex", true},
      {"/run/media/alex/", true},
      {"/run/media/alex/USB", false},
      {"/run/media/alex/USB/games/mc", false},
      {"/run/media/alex/USB/../../../../etc", true},
      {"/run/mediax/alex/USB", true},
      {"/home", true},
      {"/home/", true},
      {"/home/alex/games", false},
      {"/media", true},
      {"/media/alex/USB/mc", false},
      {"/mnt/games", false},
      {"/usr/local/games", true},
      {"/srv", true},
      {"/homeless", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_system_folder(utf8_path(c.folder)), c.system) << c.folder;
}

TEST(SetGameFolder, AcceptsOnlyThePickedFolderAndOnlyOnce) {
  IsolatedHome home;
  const auto wanted = home.home() / "Games" / utf8_path("Зельвик");
  remember_picked_folder(wanted);

  auto other = set_game_folder((home.home() / "Other").string(), true, local_seams());
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error(), "Папку игры можно сменить только через окно выбора папки");

  // The refusal kept the pick; separators and white space do not matter.
  const auto text = "  " + path_utf8(home.home()) + "//Games/Зельвик/ \n";
  auto accepted = set_game_folder(text, true, local_seams());
  ASSERT_TRUE(accepted.has_value()) << accepted.error();
  EXPECT_EQ(game_dir(), utf8_path(*accepted));

  auto again = set_game_folder(text, true, local_seams());
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "Папку игры можно сменить только через окно выбора папки");

  // The data folder's own game subfolder is allowed.
  auto inside_data = pick_and_set(data_dir() / "minecraft", (data_dir() / "minecraft").string());
  EXPECT_TRUE(inside_data.has_value()) << inside_data.error();
}

TEST(SetGameFolder, MovesTheGamePartsAndRecordsTheNewFolder) {
  FilledGameFolder f;
  const auto& [home, old_dir, new_dir, before] = f;

  auto result = pick_and_set(new_dir, new_dir.string());
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, new_dir.string());
  EXPECT_EQ(read_file(data_dir() / utf8_path(kGameRootFile)), new_dir.string());
  EXPECT_EQ(game_dir(), new_dir);

  auto moved = before;
  moved.erase("objects/ab/abcdef");
  EXPECT_EQ(snapshot(new_dir), moved);
  EXPECT_EQ(snapshot(old_dir), (std::map<std::string, std::string>{{"objects/ab/abcdef", "object"}}));
  EXPECT_FALSE(fs::exists(new_dir / ".zelvik-write-test"));
}

// Seams of a move across file systems: no file can have a second name in
// the new folder.
GameFolderSeams across_seams() {
  GameFolderSeams seams = local_seams();
  seams.move.link_file = [](const fs::path&, const fs::path&) { return errno_code(EXDEV); };
  return seams;
}

TEST(SetGameFolder, CopiesAcrossFileSystemsAndSetsADifferentPartOfTheNewFolderAside) {
  FilledGameFolder f;
  const auto& [home, old_dir, new_dir, before] = f;
  write_file(new_dir / "versions/mine.txt", "already there");

  GameFolderSeams seams = across_seams();
  int copies = 0;
  seams.move.copy_file = [&](const fs::path& from, const fs::path& to, const StopFn& stopping) {
    ++copies;
    return real_game_move_seams().copy_file(from, to, stopping);
  };

  auto result = pick_and_set(new_dir, new_dir.string(), seams);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(copies, 5);
  EXPECT_EQ(snapshot(new_dir), (std::map<std::string, std::string>{
                                   {"profiles/server/saves/World/level.dat", "world bytes"},
                                   {"profiles/server/options.txt", "fov:90"},
                                   {"versions/1.20.1/1.20.1.jar", "jar"},
                                   {"versions.zelvik-earlier/mine.txt", "already there"},
                                   {"libraries/org/lib/1.0/lib-1.0.jar", "lib"},
                                   {"assets/indexes/5.json", "{}"},
                               }))
      << "no temporary copy remains";
  EXPECT_EQ(snapshot(old_dir), (std::map<std::string, std::string>{{"objects/ab/abcdef", "object"}}));
  EXPECT_EQ(game_dir(), new_dir);
}

// A part the new folder already holds is kept only when it holds exactly
// what the old one holds (an earlier move that ended after that part, the
// player having played nothing since). Any difference, even one byte in a
// file of the same size, and the old folder's part is the truth: it is
// brought again, and the new folder's own goes aside, never lost.
TEST(SetGameFolder, APartAlreadyInTheNewFolderIsKeptOnlyWhenItIsTheSame) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& profiles)> change;  // nothing: the same
  };
  const Case cases[] = {
      {"the same part", {}},
      {"a byte differs",
       [](const fs::path& p) { write_file(p / "server/saves/World/level.dat", "world bytez"); }},
      {"a file more", [](const fs::path& p) { write_file(p / "server/saves/World/extra.dat", "x"); }},
      {"a file fewer", [](const fs::path& p) { fs::remove(p / "server/options.txt"); }},
      {"a folder more", [](const fs::path& p) { fs::create_directories(p / "server/screenshots"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FilledGameFolder f;
    const auto& [home, old_dir, new_dir, before] = f;
    fs::create_directories(new_dir);
    fs::copy(old_dir / "profiles", new_dir / "profiles", fs::copy_options::recursive);
    if (c.change) c.change(new_dir / "profiles");
    const auto earlier = snapshot(new_dir / "profiles");
    const auto source = snapshot(old_dir / "profiles");
    GameFolderSeams seams = across_seams();
    int profile_copies = 0;
    seams.move.copy_file = [&](const fs::path& from, const fs::path& to, const StopFn& stopping) {
      if (std::find(from.begin(), from.end(), utf8_path("profiles")) != from.end()) ++profile_copies;
      return real_game_move_seams().copy_file(from, to, stopping);
    };

    auto result = pick_and_set(new_dir, new_dir.string(), seams);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(snapshot(new_dir / "profiles"), source);
    auto parts = before;
    parts.erase("objects/ab/abcdef");
    auto in_new = snapshot(new_dir);
    std::erase_if(in_new,
                  [](const auto& entry) { return entry.first.starts_with("profiles.zelvik-earlier/"); });
    EXPECT_EQ(in_new, parts);
    if (c.change) {
      EXPECT_EQ(profile_copies, 2);
      EXPECT_EQ(snapshot(new_dir / "profiles.zelvik-earlier"), earlier);
      EXPECT_FALSE(fs::exists(old_dir / "profiles"));
    } else {
      EXPECT_EQ(profile_copies, 0);
      EXPECT_FALSE(fs::exists(new_dir / "profiles.zelvik-earlier"));
    }
  }
}

// A link inside a part is never copied nor given a second name, on one file
// system or across: it goes with the old folder, as a link, and what it leads
// to stays whole.
TEST(SetGameFolder, ALinkInsideAPartIsNeverCopied) {
  for (const bool across_file_systems : {false, true}) {
    SCOPED_TRACE(across_file_systems ? "across file systems" : "one file system");
    FilledGameFolder f;
    const auto& [home, old_dir, new_dir, before] = f;
    test::TempDir outside;
    write_file(outside / "favourite/world.dat", "precious");
    test::make_folder_link(outside.path(), old_dir / "assets/outside");
    GameFolderSeams seams = across_file_systems ? across_seams() : local_seams();

    auto result = pick_and_set(new_dir, path_utf8(new_dir), seams);
    ASSERT_TRUE(result.has_value()) << result.error();
    const auto moved = snapshot(new_dir);
    EXPECT_FALSE(moved.contains("assets/outside"));
    EXPECT_FALSE(moved.contains("assets/outside/favourite/world.dat"));
    EXPECT_TRUE(moved.contains("assets/indexes/5.json"));
    if (test::links_are_entries_of_their_own()) {
      EXPECT_FALSE(platform::entry_status(old_dir / "assets/outside", false));
    }
    EXPECT_EQ(read_file(outside / "favourite/world.dat"), "precious");
  }
}

// A part that is itself a link (the player keeps assets on another drive)
// moves as that link: the new folder's part leads to the same place, and
// nothing it leads to is copied or removed.
TEST(SetGameFolder, APartThatIsALinkMovesAsTheLink) {
  // Under Wine a rename of a link moves what it leads to.
  if (!test::links_are_entries_of_their_own()) GTEST_SKIP() << "a link is no entry of its own here";
  FilledGameFolder f;
  const auto& [home, old_dir, new_dir, before] = f;
  test::TempDir outside;
  write_file(outside / "indexes/17.json", "{}");
  test::remove_test_tree(old_dir / "assets");
  test::make_folder_link(outside.path(), old_dir / "assets");
  const auto leads_to = platform::final_path(outside.path());

  auto result = pick_and_set(new_dir, path_utf8(new_dir));
  ASSERT_TRUE(result.has_value()) << result.error();
  const auto status = platform::entry_status(new_dir / "assets", false);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->kind, platform::EntryKind::Link);
  EXPECT_EQ(platform::final_path(new_dir / "assets"), leads_to);
  EXPECT_EQ(read_file(outside / "indexes/17.json"), "{}");
  EXPECT_FALSE(platform::entry_status(old_dir / "assets", false));
}

// Whatever fails part-way, the player's files end up complete in the old
// folder, the old folder stays in use, and the text names both places.
TEST(SetGameFolder, AFailurePartWayPutsEverythingBackInTheOldFolder) {
  struct Case {
    const char* name;
    std::function<void(GameFolderSeams&)> arrange;
    std::string cause;
  };
  const Case cases[] = {
      {"libraries cannot take its name after two parts moved",
       [](GameFolderSeams& s) {
         s.move.rename = [](const fs::path& from, const fs::path& to) {
           if (from.filename() == "libraries.zelvik-copy") return errno_code(EIO);
           return real_rename(from, to);
         };
       },
       fmt::format("libraries: {}", errno_text(EIO))},
      {"a copy across file systems fails inside assets",
       [](GameFolderSeams& s) {
         s = across_seams();
         s.move.copy_file = [](const fs::path& from, const fs::path& to, const StopFn& stopping) {
           if (from.filename() == "5.json") return errno_code(ENOSPC);
           return real_game_move_seams().copy_file(from, to, stopping);
         };
       },
       fmt::format("assets: {}", errno_text(ENOSPC))},
      {"the launcher ends during a copy across file systems",
       [](GameFolderSeams& s) {
         s = across_seams();
         auto copied = std::make_shared<int>(0);
         s.move.copy_file = [copied](const fs::path& from, const fs::path& to, const StopFn& stopping) {
           ++*copied;
           return real_game_move_seams().copy_file(from, to, stopping);
         };
         s.move.stopping = [copied] { return *copied == 1; };
       },
       fmt::format("profiles: {}", errno_text(ECANCELED))},
      {"game-root.txt cannot be written after everything moved",
       [](GameFolderSeams&) { write_file(data_dir() / utf8_path(kGameRootFile) / "blocker", "x"); },
       "Запись файла: " + kFolderInTheWay},
  };
  for (const auto& c : cases) {
    FilledGameFolder f;
    const auto& [home, old_dir, new_dir, before] = f;
    GameFolderSeams seams = local_seams();
    c.arrange(seams);

    auto result = pick_and_set(new_dir, new_dir.string(), seams);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_TRUE(result.error().starts_with(c.cause)) << c.name << ": " << result.error();
    EXPECT_NE(result.error().find(fmt::format("остались в {},", old_dir.string())), std::string::npos)
        << result.error();
    EXPECT_NE(result.error().find(new_dir.string()), std::string::npos) << result.error();
    EXPECT_EQ(snapshot(old_dir), before) << c.name;
    EXPECT_EQ(snapshot(new_dir), (std::map<std::string, std::string>{})) << c.name;
    EXPECT_EQ(game_dir(), old_dir) << c.name;
  }
}

// The end of the launcher inside one large file gives the copy up between
// two of its pieces, long before the file is whole; nothing of it stays.
TEST(SetGameFolder, TheEndStopsTheCopyOfALargeFileBetweenItsPieces) {
  FilledGameFolder f;
  const auto& [home, old_dir, new_dir, before] = f;
  const auto big = old_dir / "versions/1.20.1/big.jar";
  write_file(big, std::string(8 * kFilePieceBytes, 'b'));
  const auto all_before = snapshot(old_dir);
  const auto part_copy = new_dir / "versions.zelvik-copy/1.20.1/big.jar.zelvik-copy";
  GameFolderSeams seams = across_seams();
  std::optional<uintmax_t> copied_when_stopped;
  seams.move.stopping = [&]() {
    std::error_code error;
    const auto size = fs::file_size(part_copy, error);
    if (error || size == 0) return false;
    copied_when_stopped = size;
    return true;
  };

  auto result = pick_and_set(new_dir, new_dir.string(), seams);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with(fmt::format("versions: {}", errno_text(ECANCELED))))
      << result.error();
  ASSERT_TRUE(copied_when_stopped) << "the end was asked inside the file";
  EXPECT_LT(*copied_when_stopped, 8 * kFilePieceBytes);
  EXPECT_EQ(snapshot(old_dir), all_before);
  EXPECT_EQ(snapshot(new_dir), (std::map<std::string, std::string>{}));
  EXPECT_EQ(game_dir(), old_dir);
}

// The end of the process right after a step of the move: thrown by a seam
// once its real step is done, so that nothing after it runs.
struct Cut {};

// The process ends right after each step of the move in turn (every second
// name, copy and rename, on one file system and across): the folder the
// record names holds every part of the game, whole. The player then plays
// on in it (the world saved anew), and a new move to the same folder brings
// that newer world, never the one the cut move left.
TEST(SetGameFolder, AMoveCutAfterAnyStepLeavesTheRecordedFolderWhole) {
  for (const bool across_file_systems : {false, true}) {
    for (int cut = 1;; ++cut) {
      SCOPED_TRACE(::testing::Message() << (across_file_systems ? "across file systems" : "one file system")
                                        << ", cut after step " << cut);
      FilledGameFolder f;
      const auto& [home, old_dir, new_dir, before] = f;
      auto parts = before;
      parts.erase("objects/ab/abcdef");
      const auto parts_in = [](const fs::path& folder) {
        auto found = snapshot(folder);
        std::erase_if(found, [](const auto& entry) {
          const auto& name = entry.first;
          return name.starts_with("objects/") || name.find(".zelvik-") != std::string::npos;
        });
        return found;
      };
      GameFolderSeams seams = across_file_systems ? across_seams() : local_seams();
      int steps = 0;
      const auto step = [&] {
        if (++steps == cut) throw Cut{};
      };
      GameMoveSeams real = seams.move;
      seams.move.rename = [&, real](const fs::path& from, const fs::path& to) {
        const auto error = real.rename(from, to);
        step();
        return error;
      };
      seams.move.link_file = [&, real](const fs::path& from, const fs::path& to) {
        const auto error = real.link_file(from, to);
        if (!error) step();
        return error;
      };
      seams.move.copy_file = [&, real](const fs::path& from, const fs::path& to, const StopFn& stopping) {
        const auto error = real.copy_file(from, to, stopping);
        step();
        return error;
      };

      bool was_cut = false;
      try {
        (void)pick_and_set(new_dir, new_dir.string(), seams);
      } catch (const Cut&) {
        was_cut = true;
      }
      if (!was_cut) break;
      const auto recorded = game_dir();
      EXPECT_EQ(parts_in(recorded), parts) << recorded.string();

      // Saved as the game saves: a new file renamed over the old one.
      const auto level = recorded / "profiles/server/saves/World/level.dat";
      write_file(utf8_path(path_utf8(level) + ".tmp"), "progress up to Friday");
      ASSERT_FALSE(real_rename(utf8_path(path_utf8(level) + ".tmp"), level));
      auto newer = parts;
      newer["profiles/server/saves/World/level.dat"] = "progress up to Friday";

      auto again =
          pick_and_set(new_dir, new_dir.string(), across_file_systems ? across_seams() : local_seams());
      ASSERT_TRUE(again.has_value()) << again.error();
      EXPECT_EQ(game_dir(), new_dir);
      EXPECT_EQ(parts_in(new_dir), newer);
      EXPECT_FALSE(fs::exists(new_dir / "profiles.zelvik-copy"));
    }
  }
}

#ifndef _WIN32
// Another process moves the game folder across file systems and is killed
// half-way through the copy of `profiles`, as the end of a launcher once cut
// it. The next move never takes what that copy left for the part itself: it
// copies the whole part again, and no temporary copy remains.
TEST(SetGameFolder, APartLeftHalfCopiedByAKilledMoveIsCopiedAgainWhole) {
  FilledGameFolder f;
  const auto& [home, old_dir, new_dir, before] = f;
  for (int i = 0; i < 20; ++i)
    write_file(old_dir / fmt::format("profiles/server/saves/World/r.{}.mca", i), "region");
  const auto all_before = snapshot(old_dir);
  const GameMoveSeams across = across_seams().move;

  int half_way[2];
  ASSERT_EQ(::pipe(half_way), 0);
  const pid_t mover = ::fork();
  ASSERT_GE(mover, 0);
  if (mover == 0) {
    ::close(half_way[0]);
    GameMoveSeams cut = across;
    int copied = 0;
    cut.copy_file = [&](const fs::path& from, const fs::path& to, const StopFn& stopping) {
      if (++copied == 5) {
        (void)!::write(half_way[1], "h", 1);
        for (;;) ::pause();
      }
      return real_game_move_seams().copy_file(from, to, stopping);
    };
    (void)move_game_contents(old_dir, new_dir, cut);
    std::_Exit(1);
  }
  ::close(half_way[1]);
  char said = 0;
  const bool stopped_half_way = ::read(half_way[0], &said, 1) == 1;
  ::close(half_way[0]);
  ::kill(mover, SIGKILL);
  int status = 0;
  ::waitpid(mover, &status, 0);
  ASSERT_TRUE(stopped_half_way);

  auto result = pick_and_set(new_dir, new_dir.string(), across_seams());
  ASSERT_TRUE(result.has_value()) << result.error();
  auto moved = all_before;
  moved.erase("objects/ab/abcdef");
  EXPECT_EQ(snapshot(new_dir), moved);
  EXPECT_FALSE(fs::exists(new_dir / "profiles.zelvik-copy"));
  EXPECT_EQ(game_dir(), new_dir);
}
#endif

// When the new folder's own part, set aside for the old folder's, cannot
// take its name back after a later failure, the text says where it is.
TEST(SetGameFolder, SaysWhereTheFilesAreWhenTheyCannotGoBack) {
  FilledGameFolder f;
  const auto& [home, old_dir, new_dir, before] = f;
  write_file(new_dir / "profiles/mine.txt", "the new folder's own");
  GameFolderSeams seams = local_seams();
  seams.move.rename = [&](const fs::path& from, const fs::path& to) {
    if (from.filename() == "libraries.zelvik-copy") return errno_code(EIO);
    if (from.filename() == "profiles.zelvik-earlier") return errno_code(EBUSY);
    return real_rename(from, to);
  };

  auto result = pick_and_set(new_dir, new_dir.string(), seams);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(
      result.error(),
      fmt::format("libraries: {}. Перенос прерван, и вернуть файлы в {} не удалось (profiles осталась под "
                  "именем profiles.zelvik-earlier: {}): часть папок осталась в {}",
                  errno_text(EIO), old_dir.string(), errno_text(EBUSY), new_dir.string()));
  EXPECT_EQ(snapshot(old_dir), before) << "the old folder is whole";
  EXPECT_EQ(read_file(new_dir / "profiles.zelvik-earlier/mine.txt"), "the new folder's own");
  EXPECT_EQ(game_dir(), old_dir);
}

TEST(SetGameFolder, AnUnwritableFolderMovesNothing) {
  FilledGameFolder f;
  const auto& [home, old_dir, new_dir, before] = f;
  // Root writes anywhere; a folder in the probe file's place refuses the write.
  fs::create_directories(new_dir / ".zelvik-write-test");

  auto result = pick_and_set(new_dir, new_dir.string());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Нет прав на запись: " + kFolderInTheWay);
  EXPECT_EQ(snapshot(old_dir), before);
  EXPECT_FALSE(fs::exists(data_dir() / utf8_path(kGameRootFile)));
}

TEST(NetworkFilesystemType, TellsNetworkMountsFromLocalOnes) {
  for (const char* type : {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs", "fuse.gvfsd-fuse"}) {
    EXPECT_TRUE(is_network_filesystem_type(type)) << type;
  }
  for (const char* type : {"ext4", "btrfs", "xfs", "tmpfs", "overlay", "fuseblk", "fuse.ntfs-3g", "vfat"}) {
    EXPECT_FALSE(is_network_filesystem_type(type)) << type;
  }
}

}  // namespace
}  // namespace zelvik

/*
 * Tests the commands that delete server files, open links and open or name folders, on a real
 * directory tree in an isolated home. Commands registers them with replacement seams:
 * RecordedDesktop notes what would have been opened, and the removal seam deletes for real unless
 * a failure is planted for that path. A call goes through the dispatcher, which runs it inline, so
 * the answer, the records and the disk can be checked right after it. Most setup goes through the
 * profile folder, whose path is worked out from the profile id.
 */
#include "commands/folder_commands.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/runtime/game_folder_claim.hpp"
#include "engine/game/profiles/profile_dir.hpp"
#include "platform/file_system.hpp"
#include "support/answers/command_answer.hpp"
#include "support/files/folder_link.hpp"
#include "support/files/temp_dir.hpp"
#include "support/game/other_launchers_game.hpp"
#include "support/game/running_game.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using test::call_command;
using test::IsolatedHome;
using test::TempDir;
using test::write_file;

// The desktop as a recorder: what would have been opened, and how.
struct RecordedDesktop {
  std::vector<std::string> handed;  // to the default handler
  std::vector<fs::path> shown;      // in the file manager
  // When false, the handler still records the link before it fails, so a try can be told from no
  // try.
  bool handler_works = true;

  DesktopSeams seams() {
    // The second and third seams find no program and start nothing, which leaves the default
    // handler as the only way to open a link. The lambdas that record hold a pointer to this
    // object, so it must outlive the seams.
    return DesktopSeams{
        [this](const std::string& uri) -> Status {
          handed.push_back(uri);
          if (!handler_works) return fail("No application is registered as handling this file");
          return {};
        },
        [](std::string_view) -> std::optional<fs::path> { return std::nullopt; },
        [](const fs::path&, const std::string&) { return false; },
        [this](const fs::path& item) -> Status {
          shown.push_back(item);
          return {};
        },
        {},
    };
  }
};

// The dispatcher is declared last and so is destroyed first, before the desktop and the failures
// that its commands point to. The constructor captures this, so an object must not be copied or
// moved.
struct Commands {
  IsolatedHome home;
  RecordedDesktop desktop;
  // The key is the exact path handed to the removal seam; any path not listed here is really
  // deleted.
  std::map<fs::path, std::error_code> removal_failures;
  Dispatcher dispatcher = test::inline_dispatcher();

  Commands() {
    FolderCommandSeams seams{
        [this] { return desktop.seams(); },
        [this](const fs::path& path) {
          if (auto failure = removal_failures.find(path); failure != removal_failures.end()) return failure->second;
          return platform::remove_tree(path);
        },
    };
    register_folder_commands(dispatcher, seams);
  }
  fs::path profile() const { return profile_dir(kServerProfileId); }
};

TEST(DeleteServerFiles, RemovesWhatIsThereAndCountsIt) {
  struct Case {
    std::vector<std::string> present;
    const char* answer;
  };
  // The answer counts the top-level entries removed, not the files in them, and entries that are
  // absent are neither counted nor treated as an error.
  const Case cases[] = {
      {{}, "0"},
      {{"config"}, "1"},
      {{"mods", "config", ".fabric"}, "3"},
  };
  for (const auto& c : cases) {
    Commands commands;
    fs::create_directories(commands.profile() / "saves" / "world");
    for (const auto& name : c.present)
      write_file(commands.profile() / utf8_path(name) / "inner" / "file.txt", "x");
    EXPECT_EQ(call_command(commands.dispatcher, "delete_server_files").value, c.answer);
    // All the names are checked, so those that were never there must not have been created either.
    for (auto name : kServerContent) EXPECT_FALSE(fs::exists(commands.profile() / utf8_path(name))) << name;
    EXPECT_TRUE(fs::is_directory(commands.profile() / "saves" / "world")) << "other folders stay";
  }
}

TEST(DeleteServerFiles, RefusesWhileTheGameRunsOrItsFolderIsInUseAndRemovesNothing) {
  struct Case {
    const char* what;
    // A shared_ptr<void> still destroys the object by its real type, so three unrelated kinds of
    // holder fit in one table. Being a function, it runs only after Commands has set up the home
    // that game_dir() is asked about.
    std::function<std::shared_ptr<void>()> begin;
  };
  for (const auto& c : std::vector<Case>{
           {"a game runs", [] { return std::make_shared<test::RunningGame>(); }},
           {"a game of an earlier launcher runs", [] { return std::make_shared<test::OtherLaunchersGame>(game_dir()); }},
           // A launch, a file check or a move, in this launcher or another.
           {"the folder is claimed",
            [] { return std::make_shared<GameFolderClaim>(std::move(**GameFolderClaim::take(game_dir()))); }},
       }) {
    Commands commands;
    write_file(commands.profile() / "mods" / "a.jar", "jar");
    // The holder must stay alive across the call; once it is released the deletion would no longer
    // be refused.
    auto busy = c.begin();
    EXPECT_EQ(call_command(commands.dispatcher, "delete_server_files").error, "Закройте игру перед удалением файлов.")
        << c.what;
    EXPECT_TRUE(fs::exists(commands.profile() / "mods" / "a.jar")) << c.what;
  }
}

TEST(DeleteServerFiles, NeverFollowsLinksOutOfTheProfile) {
  Commands commands;
  TempDir outside;
  write_file(outside / "precious" / "keep.txt", "mine");
  write_file(outside / "other.txt", "mine too");
  // The profile has to exist before a link can be placed in it.
  fs::create_directories(commands.profile());
  // "mods" itself is a link out; inside "config", a link to an outside folder.
  test::make_folder_link(outside / "precious", commands.profile() / "mods");
  write_file(commands.profile() / "config" / "real.toml", "x");
  test::make_folder_link(outside.path(), commands.profile() / "config" / "out");
#ifndef _WIN32
  // Wine shows a link to a file as the file itself.
  fs::create_symlink(outside / "other.txt", commands.profile() / "config" / "file-link");
#endif

  const auto answer = call_command(commands.dispatcher, "delete_server_files");
  // Where links are entries of their own, "mods" is removed as a link and "config" together with
  // the links inside it, which makes two. Elsewhere the command has to fail rather than walk
  // through the link.
  if (test::links_are_entries_of_their_own()) {
    EXPECT_EQ(answer.value, "2");
    // symlink_status looks at the link itself. A plain exists would follow it and could take a
    // link with a lost target for no link at all.
    EXPECT_FALSE(fs::exists(fs::symlink_status(commands.profile() / "mods")));
    EXPECT_FALSE(fs::exists(commands.profile() / "config"));
  } else {
    EXPECT_TRUE(answer.error.has_value()) << "the link could not be removed as a link";
  }
  // This must hold in both branches: whatever becomes of the links, what they point to stays.
  EXPECT_EQ(test::read_file(outside / "precious" / "keep.txt"), "mine");
  EXPECT_EQ(test::read_file(outside / "other.txt"), "mine too");
}

TEST(DeleteServerFiles, AFailedRemovalStopsWithItsTextAndLeavesTheRest) {
  Commands commands;
  for (auto name : kServerContent) write_file(commands.profile() / utf8_path(name) / "f", "x");
  const auto mods = commands.profile() / "mods";
  // On Linux EBUSY is 16, which is where the number in the expected text comes from.
  commands.removal_failures[mods] = std::error_code(EBUSY, std::generic_category());
  auto answer = call_command(commands.dispatcher, "delete_server_files");
  ASSERT_TRUE(answer.error.has_value());
  // The text names the step, the system's reason and the path, followed by the hint for something
  // in use.
  EXPECT_EQ(*answer.error,
            fmt::format("Удаление файлов: Device or resource busy (os error 16) — {}{}", mods.string(), kBusyHint));
  // These two survive because "mods" is tried before them and its failure ends the run; nothing is
  // skipped over to go on with the rest.
  EXPECT_TRUE(fs::exists(commands.profile() / "config" / "f"));
  EXPECT_TRUE(fs::exists(commands.profile() / ".fabric" / "f"));
}

TEST(OpenLink, OpensOnlyWebLinksInTheFormTheCheckApproved) {
  const std::string refused = "Эту ссылку открыть нельзя.";
  struct Case {
    std::string url;
    std::optional<std::string> opened;  // what the default handler got; nullopt: refused
  };
  // The handler gets the parsed form, not the typed one: scheme and host in lower case, and "/"
  // added to a bare host. URL parsers commonly drop tabs and line breaks, so "ht\ttps" could turn
  // into https; such text is refused as typed. U+0085 is a control character too, though UTF-8
  // writes it as two bytes above 0x7f.
  const Case cases[] = {
      {"HTTPS://Example.COM/a", "https://example.com/a"},
      {"https://zelvik.ru/news?id=5#top", "https://zelvik.ru/news?id=5#top"},
      {"http://zelvik.ru", "http://zelvik.ru/"},
      {"mailto:admin@zelvik.ru", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"not a url", std::nullopt},
      {"ht\ttps://zelvik.ru/", std::nullopt},
      {"https://zelvik.ru/a\nb", std::nullopt},
      {"https://zelvik.ru/\x7f", std::nullopt},
      {"https://zelvik.ru/\u0085", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    Commands commands;
    // Building the arguments with dump escapes the tabs, line breaks and control characters, so
    // they reach the command as part of a valid string.
    auto answer = call_command(commands.dispatcher, "open_link", nlohmann::json{{"url", c.url}}.dump());
    if (c.opened) {
      EXPECT_EQ(answer.value, "null") << c.url;
      EXPECT_EQ(commands.desktop.handed, std::vector<std::string>{*c.opened}) << c.url;
    } else {
      EXPECT_EQ(answer.error, refused) << c.url;
      // A refused link must not even be offered to the handler.
      EXPECT_TRUE(commands.desktop.handed.empty()) << c.url;
    }
  }
}

TEST(OpenLink, ALinkNothingCanOpenAnswersWhy) {
  Commands commands;
  commands.desktop.handler_works = false;
  auto answer = call_command(commands.dispatcher, "open_link", R"({"url":"https://zelvik.ru"})");
  // The page gets the command's own text, not the handler's message about a missing application.
  EXPECT_EQ(answer.error, std::string(kNoWayToOpenLinkText));
}

TEST(FolderCommands, OpenCreatesTheFolderAndShowsIt) {
  Commands commands;
  EXPECT_EQ(call_command(commands.dispatcher, "open_logs", R"({"launcher":false})").value, "null");
  EXPECT_EQ(call_command(commands.dispatcher, "open_logs", R"({"launcher":true})").value, "null");
  EXPECT_EQ(call_command(commands.dispatcher, "open_game_folder").value, "null");
  // The order is that of the three calls: launcher false means the logs of the game profile, true
  // those of the launcher itself.
  const std::vector<fs::path> shown{commands.profile() / "logs", data_dir() / "logs", commands.profile()};
  EXPECT_EQ(commands.desktop.shown, shown);
  for (const auto& folder : shown) EXPECT_TRUE(fs::is_directory(folder)) << folder;

  // A file where the folder should be.
  fs::remove_all(commands.profile());
  // A plain file now has the folder's name, so creating the folder fails and the system's reason
  // becomes the answer.
  write_file(commands.profile(), "x");
  // The system's own code: Windows says the name is taken.
#ifdef _WIN32
  EXPECT_EQ(call_command(commands.dispatcher, "open_game_folder").error,
            "File already exists (os error 183)");
#else
  EXPECT_EQ(call_command(commands.dispatcher, "open_game_folder").error, "Not a directory (os error 20)");
#endif
  EXPECT_EQ(call_command(commands.dispatcher, "open_logs", R"({"launcher":"yes"})").error,
            "invalid args `launcher` for command `open_logs`: invalid type: string \"yes\", expected a boolean");
}

TEST(FolderCommands, GameFolderPathFollowsTheRecordedFolder) {
  Commands commands;
  EXPECT_EQ(call_command(commands.dispatcher, "game_folder_path").value,
            nlohmann::json((data_dir() / "minecraft").string()).dump());
  // The recorded path is read on each call: the same dispatcher answered with the default a moment
  // ago and must now give this one, without a restart.
  write_file(data_dir() / utf8_path(kGameRootFile), commands.home.home().string() + "/Игры/mc");
  EXPECT_EQ(call_command(commands.dispatcher, "game_folder_path").value,
            nlohmann::json(commands.home.home().string() + "/Игры/mc").dump());
  // The byte ff can never occur in UTF-8, and JSON text has to be valid UTF-8, so the answer
  // carries U+FFFD, the bytes ef bf bd, in its place.
  write_file(data_dir() / utf8_path(kGameRootFile), "/games/\xff");
  EXPECT_EQ(call_command(commands.dispatcher, "game_folder_path").value, "\"/games/\xef\xbf\xbd\"");
}

}  // namespace
}  // namespace zelvik

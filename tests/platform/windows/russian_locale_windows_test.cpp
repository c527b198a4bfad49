// What a player's Russian Windows does differently: the ANSI code page is
// 1251 and the system speaks Russian. These tests run in such a Wine
// (LC_ALL=ru_RU.UTF-8, set for the suite in tests/windows.cmake).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/fs/whole_file.hpp"
#include "engine/core/settings/game_folder.hpp"
#include "engine/game/install/install_version.hpp"
#include "engine/game/java/java_layout.hpp"
#include "engine/game/launch/args_file.hpp"
#include "engine/game/launch/launch_game.hpp"
#include "engine/game/profiles/profile_dir.hpp"
#include "engine/online/modpack/mod_sync.hpp"
#include "platform/file_system.hpp"
#include "support/answers/recording_event_sink.hpp"
#include "support/files/temp_dir.hpp"
#include "support/game/java_stand_in.hpp"
#include "support/servers/download_helpers.hpp"
#include "support/servers/fixture_server.hpp"
#include "support/services/vendor_mirror.hpp"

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

// The names in a folder, as UTF-8.
std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(path_utf8(entry.path().filename()));
  return names;
}

// A player whose folders carry Cyrillic and an emoji (outside the Basic
// Multilingual Plane, a surrogate pair in UTF-16, in no ANSI code page): the
// game installs, the server's mods sync and the game folder moves under those
// names, each file found again where it landed. Java reads its command line
// in the code page: it is refused, naming the emoji, until the game and Java
// live in folders the code page can spell.
TEST_F(WindowsInRussianLocale, AGameUnderCyrillicAndEmojiNamesInstallsSyncsMovesAndLaunches) {
  namespace fs = std::filesystem;
  test::IsolatedHome home;
  test::VendorMirror vendor("1.20.1", {.asset_limit = 6});
  test::FixtureServer account;
  test::HttpTestScope scope;
  test::RecordedWaits waits;
  static auto& sink = *new test::RecordingEventSink;  // the game's threads outlive the test

  const auto first = home.root() / utf8_path("Игры 😀 Зельвик");
  remember_picked_folder(first);
  auto chosen = set_game_folder(path_utf8(first), false);
  ASSERT_TRUE(chosen) << chosen.error();
  ASSERT_EQ(game_dir(), first);

  // Java in a folder of the same kind.
  fs::path java = home.root() / utf8_path("Ява 😀") / utf8_path(java_layout().java_exe);
  test::write_java_stand_in(java, {});
  std::vector<JavaInstall> installs{{java, 17}};
  InstallVersionSeams install_seams;
  install_seams.java.installed = [&]() -> const std::vector<JavaInstall>& { return installs; };
  install_seams.json.sleep = [](std::chrono::milliseconds) {};

  auto installed = install_version(sink, "1.20.1", "vanilla", std::nullopt, install_seams);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(installed->java, java);
  for (const auto& file : installed->class_path) {
    EXPECT_TRUE(path_utf8(file).starts_with(path_utf8(first))) << path_utf8(file);
    EXPECT_EQ(platform::entry_status(file)->kind, platform::EntryKind::File) << path_utf8(file);
  }

  // The server's mods, named outside ASCII.
  nlohmann::json mods = nlohmann::json::array();
  const std::vector<std::pair<std::string, std::string>> served{{"Мод 😀.jar", "первый"},
                                                                {"Ядро Зельвик.jar", "второй"}};
  for (const auto& [name, bytes] : served) {
    // The address carries the name percent-encoded; the server matches it decoded.
    account.serve_file("/zelvik/files/" + name, bytes);
    mods.push_back({{"file", name}, {"sha512", test::sha512_of(bytes)}, {"size", bytes.size()}});
  }
  const nlohmann::json modpack = {{"mods", mods}};
  const auto sync = [&] { return sync_mods(sink, modpack, account.url(""), {4, nullptr, waits.fn()}); };
  auto synced = sync();
  ASSERT_TRUE(synced) << synced.error();
  const std::set<std::string> mod_names{"Мод 😀.jar", "Ядро Зельвик.jar"};
  EXPECT_EQ(names_in(server_mods_dir()), mod_names);
  EXPECT_TRUE(path_utf8(server_mods_dir()).starts_with(path_utf8(first)));
  synced = sync();
  ASSERT_TRUE(synced) << synced.error();
  for (const auto& [name, bytes] : served) {
    EXPECT_EQ(account.count("/zelvik/files/" + name), 1u) << name << ": found again, not fetched";
    EXPECT_EQ(test::read_file(server_mods_dir() / utf8_path(name)), bytes);
  }

  LaunchSeams seams;
  int installs_asked = 0;
  seams.install = [&](const GameFolderLock& held, EventSink& app, std::string_view version,
                      std::string_view loader, const std::optional<std::string>& loader_version) {
    ++installs_asked;
    return install_version_locked(held, app, version, loader, loader_version, install_seams);
  };
  std::mutex specs_mutex;
  std::vector<platform::ChildSpec> specs;
  seams.spawn = [&](const platform::ChildSpec& spec) {
    {
      std::lock_guard lock(specs_mutex);
      specs.push_back(spec);
    }
    return platform::ChildProcess::spawn(spec);
  };
  seams.sleep = [](std::chrono::milliseconds) {};
  seams.settle = [](platform::ProcessGroupLeader& game, std::chrono::milliseconds) { (void)game.wait(); };
  const LaunchRequest request{.app = &sink,
                              .game_version = "1.20.1",
                              .nick = "Стив",
                              .profile_id = std::string(kServerProfileId),
                              .uuid = "0f6c6f3a-7c4f-4f6f-9e3e-1f2a3b4c5d6e",
                              .access_token = "token",
                              .xuid = "",
                              .account_url = "",  // no authentication agent
                              .ram_mb = 1024,
                              .fabric = false,
                              .report_crash = {}};
  auto refused = launch_game(request, seams);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("Java не прочтёт знак «😀»"), std::string::npos) << refused.error();
  EXPECT_TRUE(specs.empty());
  EXPECT_EQ(installs_asked, 0) << "refused before anything of the launch is fetched";
  // The play command asks the same before it signs in and syncs the mods.
  EXPECT_FALSE(check_profile_folder_for_java(std::string(kServerProfileId)));

  // The game folder moves to a name the code page can spell.
  const auto second = home.root() / utf8_path("Игры Зельвик");
  remember_picked_folder(second);
  chosen = set_game_folder(path_utf8(second), true);
  ASSERT_TRUE(chosen) << chosen.error();
  ASSERT_EQ(game_dir(), second);
  EXPECT_EQ(names_in(server_mods_dir()), mod_names);
  EXPECT_TRUE(path_utf8(server_mods_dir()).starts_with(path_utf8(second)));
  EXPECT_FALSE(platform::entry_status(first / "versions"));

  java = home.root() / utf8_path("Ява Зельвик") / utf8_path(java_layout().java_exe);
  test::write_java_stand_in(java, {});
  installs = {{java, 17}};
  // A profile of the player's own, its folder named in Cyrillic.
  LaunchRequest own = request;
  own.profile_id = "Своя_сборка";
  auto started = launch_game(own, seams);
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(sink.wait_until([](const auto& events) {
    return std::ranges::any_of(events, [](const auto& e) { return e.first == "game-exit"; });
  }));
  for (const auto& file : vendor.files()) {
    EXPECT_LE(vendor.count(file.url), 1u) << file.url << ": found again after the move, not fetched";
  }
  std::lock_guard lock(specs_mutex);
  ASSERT_EQ(specs.size(), 1u);
  EXPECT_EQ(specs[0].program, java);
  EXPECT_EQ(specs[0].working_directory, second / "profiles" / utf8_path("Своя_сборка"));
  EXPECT_EQ(platform::entry_status(specs[0].working_directory)->kind, platform::EntryKind::Folder);
}

}  // namespace
}  // namespace zelvik

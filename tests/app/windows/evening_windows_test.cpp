// A player's evening with the Windows program: the tests' copy of it (its web
// view the stand-in, its page played over the control channel) started as a
// player starts it, against the fixture servers of every outside service, on
// a real window under Wine. The game is a stand-in for Java from the Java
// catalogue; the events, the answers and the files are the evidence.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "app/windows/evening_world.hpp"
#include "app/windows/installed_launcher.hpp"
#include "base/utf8_path.hpp"
#include "commands/server_build_fixture.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/game/java/managed_java.hpp"
#include "engine/game/profiles/profile_dir.hpp"
#include "engine/online/modpack/mod_sync.hpp"
#include "engine/online/update/update_paths.hpp"
#include "shell/win32/tray_icon.hpp"
#include "support/files/file_gone.hpp"
#include "support/game/test_jre.hpp"
#include "support/process/spawned_process.hpp"
#include "support/services/agent_publisher.hpp"
#include "support/services/fake_site.hpp"
#include "support/services/fixture_json.hpp"
#include "support/services/loader_meta_server.hpp"
#include "support/services/release_signing.hpp"
#include "support/services/vendor_mirror.hpp"
#include "support/webview/automated_launcher.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr std::string_view kRuntimeArchive = test::EveningWorld::kRuntimeArchive;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(path_utf8(entry.path().filename()));
  return names;
}

// The files below `folder` that hold `text`.
std::vector<std::string> files_holding(const fs::path& folder, std::string_view text) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && test::read_file(entry.path()).find(text) != std::string::npos) {
      found.push_back(path_utf8(entry.path()));
    }
  }
  return found;
}

// The launch's stages in order, each once per run of it.
std::vector<std::string> stages_of(const std::vector<test::PageEvent>& events, size_t from) {
  std::vector<std::string> stages;
  for (size_t i = from; i < events.size(); ++i) {
    if (events[i].name != "launch-progress") continue;
    const std::string stage = events[i].payload.value("stage", "");
    if (stages.empty() || stages.back() != stage) stages.push_back(stage);
  }
  return stages;
}

std::string texts_of(const std::vector<test::PageEvent>& events) {
  std::string all;
  for (const auto& event : events) all += event.name + " " + event.payload.dump() + "\n";
  return all;
}

TEST(WindowsEvening, APlayerSignsInPlaysSeesACrashExplainedChecksFilesComesBackAndUpdates) {
  // Everything outside the launcher.
  test::EveningWorld evening;
  auto& world = evening.world;
  const auto& member = evening.member;
  auto& site = evening.site;
  auto& java = evening.java;

  // The installed launcher: the tests' program, trusting this run's update key
  // in place of the built-in one (the same length), as a release built with it would.
  test::TempDir dir;
  const fs::path exe = dir / "install" / "zelvik-launcher.exe";
  ASSERT_TRUE(test::install_launcher_trusting_test_key(exe)) << "the program holds its update key once";
  const fs::path settings = dir / "session.json";
  test::write_automation_settings(
      settings, {world.home.home(), world.home.root() / "data", test::live_http_test_settings()});
  const fs::path profile = profile_dir(kServerProfileId);

  auto launcher = std::make_unique<test::AutomatedLauncher>(exe, settings);
  ASSERT_TRUE(launcher->ready()) << "the window came up";
  EXPECT_TRUE(IsWindowVisible(launcher->main_window()));
  for (const char* event :
       {"launch-progress", "game-log", "game-exit", "game-crash", "window-visibility", "tray-exit"})
    launcher->listen(event);

  // No one signed in yet; the sign-in asks for the one-time code, then takes it.
  EXPECT_EQ(launcher->invoke("zelvik_session"), json({{"ok", nullptr}}));
  const json without_code =
      launcher->invoke("zelvik_login", {{"login", member.login}, {"password", member.password}});
  EXPECT_TRUE(without_code.contains("err")) << without_code;
  const json signed_in = launcher->invoke(
      "zelvik_login", {{"login", member.login}, {"password", member.password}, {"otp", *member.otp}});
  ASSERT_TRUE(signed_in.contains("ok")) << signed_in;
  EXPECT_NE(signed_in.dump().find("Zelvik_Player"), std::string::npos) << signed_in;

  // Play: the server's build installs (the game, its loader, the mods by
  // SHA-512, Java from the catalogue) and the game starts; the window hides
  // while it runs and comes back after it.
  fs::create_directories(profile / "mods");
  test::write_file(profile / "mods" / "old-extra.jar", "a mod the server dropped");
  test::write_file(profile / "fixture-game.txt", "print fixture-game: started\nwait gate-1\nexit 0\n");
  size_t from = launcher->event_count();
  ASSERT_EQ(launcher->invoke("play"), json({{"ok", "started"}})) << texts_of(launcher->events());
  auto hidden = launcher->wait_for_event("window-visibility", from, [](const json& p) { return p == false; });
  ASSERT_TRUE(hidden) << texts_of(launcher->events());
  EXPECT_FALSE(IsWindowVisible(launcher->main_window()));
  const auto launch_log = [&] { return test::read_file(profile / "logs" / "launcher-latest.log"); };
  EXPECT_TRUE(launcher->wait_for_event(
      "game-log", from,
      [](const json& p) { return p.dump().find("fixture-game: started") != std::string::npos; }, 20s))
      << "the game's output reaches the page\n"
      << launch_log();
  EXPECT_EQ(names_in(server_mods_dir()), (std::set<std::string>{"Ядро Зельвик.jar", "map.jar"}));
  EXPECT_EQ(test::read_file(server_mods_dir() / utf8_path("Ядро Зельвик.jar")), "core mod bytes");
  EXPECT_EQ(java.count(kRuntimeArchive), 1u) << "Java came from the catalogue";
  EXPECT_TRUE(fs::exists(managed_java_root()));
  const auto stages = stages_of(launcher->events(), from);
  ASSERT_FALSE(stages.empty());
  EXPECT_EQ(stages.front(), "auth");
  EXPECT_EQ(stages.back(), "launch");
  EXPECT_NE(std::find(stages.begin(), stages.end(), "mods"), stages.end()) << testing::PrintToString(stages);

  test::write_file(profile / "gate-1", "");
  ASSERT_TRUE(launcher->wait_for_event("game-exit", from)) << texts_of(launcher->events());
  ASSERT_TRUE(
      launcher->wait_for_event("window-visibility", *hidden + 1, [](const json& p) { return p == true; }))
      << "the window back after the game\n"
      << texts_of(launcher->events());
  EXPECT_TRUE(IsWindowVisible(launcher->main_window()));
  EXPECT_FALSE(launcher->wait_for_event("game-crash", from, {}, 0ms)) << "a game that ended well";

  // A crash, explained.
  test::write_file(profile / "fixture-game.txt",
                   "wait gate-2\nprint java.lang.OutOfMemoryError: Java heap space\nexit 1\n");
  from = launcher->event_count();
  ASSERT_EQ(launcher->invoke("play"), json({{"ok", "started"}}))
      << texts_of(launcher->events()) << launch_log();
  test::write_file(profile / "gate-2", "");
  const auto crash = launcher->wait_for_event("game-crash", from);
  ASSERT_TRUE(crash) << texts_of(launcher->events());
  const json explained = launcher->events()[*crash].payload;
  EXPECT_EQ(explained["kind"], "oom") << explained;
  EXPECT_FALSE(explained.value("reason", "").empty()) << explained;

  // The file check puts back a mod changed on the disk.
  test::write_file(server_mods_dir() / "map.jar", "map mod BYTES");
  EXPECT_EQ(launcher->invoke("verify_files", {{"modsOnly", false}}),
            json({{"ok", "Файлы игры проверены — всё в порядке."}}));
  EXPECT_EQ(test::read_file(server_mods_dir() / "map.jar"), "map mod bytes");

  // A second start hands over to this one and ends; the window comes back.
  EXPECT_EQ(launcher->invoke("window:minimize"), json({{"ok", nullptr}}));
  EXPECT_TRUE(IsIconic(launcher->main_window()));
  from = launcher->event_count();
  {
    test::SpawnedProcess second({path_utf8(exe), "--automation", path_utf8(settings)});
    EXPECT_EQ(second.wait_exit(60s), 0) << "the second start handed over and ended";
  }
  ASSERT_TRUE(launcher->wait_for_event("window-visibility", from, [](const json& p) { return p == true; }))
      << "the window back after the second start\n"
      << texts_of(launcher->events());
  EXPECT_FALSE(IsIconic(launcher->main_window()));
  EXPECT_TRUE(IsWindowVisible(launcher->main_window()));

  // The tray's "Выход": the page is told, and the launcher ends.
  from = launcher->event_count();
  ASSERT_TRUE(launcher->choose_in_tray_menu("Выход")) << "the tray's menu set to answer Выход";
  ASSERT_TRUE(
      PostMessageW(launcher->tray_window(), TrayIcon::kCallbackMessage, TrayIcon::kIconId, WM_RBUTTONUP));
  EXPECT_TRUE(launcher->wait_for_event("tray-exit", from)) << "the page told of the tray's Выход";
  EXPECT_EQ(launcher->wait_exit(), 0) << "the launcher ended by the tray's Выход";
  launcher.reset();

  // The next start keeps the session: the vault's key stays with DPAPI, and
  // no file holds the token in the clear.
  EXPECT_EQ(files_holding(world.home.root() / "data", member.token), std::vector<std::string>{});
  const size_t logins = world.server.count(test::account_paths::kLogin);
  launcher = std::make_unique<test::AutomatedLauncher>(exe, settings);
  ASSERT_TRUE(launcher->ready()) << "the next start's window came up";
  const json session = launcher->invoke("zelvik_session");
  ASSERT_TRUE(session.contains("ok") && !session["ok"].is_null()) << session;
  EXPECT_NE(session.dump().find("Zelvik_Player"), std::string::npos) << session;
  EXPECT_EQ(world.server.count(test::account_paths::kLogin), logins) << "no new sign-in";

  // The update: the file players download, signed with this run's key,
  // replaces the running launcher, which ends; the new one starts with the
  // switch and takes the old copy away once the old process has gone.
  const std::string release = test::read_file(utf8_path(ZELVIK_RELEASE_FILE));
  site.server().serve_file("/files/zelvik-launcher-1.0.7-windows-x86_64.exe", release);
  test::offer_release(site, release, "/files/zelvik-launcher-1.0.7-windows-x86_64.exe");
  const json check = launcher->invoke("update_check");
  ASSERT_EQ(check["ok"].value("status", ""), "available") << check;
  const DWORD old_pid = DWORD(launcher->pid());
  EXPECT_EQ(launcher->invoke("update_install"), json({{"ok", nullptr}}));
  EXPECT_EQ(launcher->wait_exit(), 0) << "the launcher ended for the update";
  EXPECT_TRUE(test::read_file(exe) == release) << "the release file is in the player's path";
  const auto started = test::children_of(old_pid);
  EXPECT_TRUE(test::wait_until_gone(old_exe_path(exe), 60s)) << "the new start removes the old copy";
  EXPECT_FALSE(fs::exists(new_exe_path(exe)));
  // Without a WebView2 runtime the new launcher stops at its message box.
  for (const auto& child : started) test::ProcessWatch(pid_t(child.pid)).kill();
  EXPECT_EQ(started.size(), 1u) << test::programs_of(started);
}

}  // namespace
}  // namespace zelvik

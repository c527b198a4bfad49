// The self-update with the file players download as the update: asked for by
// the page, installed from the loopback site over a running launcher, started
// for real with the switch, and the new program's own start removing what the
// old one left.
#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/net/endpoints.hpp"
#include "commands/dispatcher.hpp"
#include "commands/update_commands.hpp"
#include "engine/core/runtime/app_exit_request.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/online/log/updater_log.hpp"
#include "engine/online/update/update_install.hpp"
#include "engine/online/update/update_paths.hpp"
#include "engine/online/update/update_status.hpp"
#include "platform/file_system.hpp"
#include "shell/model/run_events.hpp"
#include "shell/win32/main_thread.hpp"
#include "support/files/file_gone.hpp"
#include "support/files/temp_dir.hpp"
#include "support/process/spawned_process.hpp"
#include "support/services/fake_site.hpp"
#include "support/services/release_signing.hpp"
#include "support/webview/stand_in_shell.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;

// What `log` has gained since `before` bytes.
std::string appended(const fs::path& log, size_t before) {
  std::error_code error;
  if (!fs::exists(log, error)) return {};
  const auto text = test::read_file(log);
  return text.size() > before ? text.substr(before) : std::string();
}

TEST(WindowsSelfUpdate, FromThePageTheReleaseFileReplacesTheRunningLauncherStartsWithTheSwitchAndRemovesTheOldCopy) {
  // The started release is the players' program: its data folder is the
  // Wine user's own, where it keeps its log and looks for the download.
  const auto real_download = update_temp_dir();
  const auto real_log = data_dir() / utf8_path(kLogsFolder) / utf8_path(kUpdaterLogFile);
  std::error_code error;
  const size_t log_before = fs::exists(real_log, error) ? size_t(fs::file_size(real_log)) : 0;

  test::IsolatedHome home;  // this process's claims
  test::FakeSite site;
  test::TempDir dir;
  const fs::path exe = dir / "install" / "zelvik-launcher.exe";
  fs::create_directories(exe.parent_path());
  fs::copy_file(utf8_path(ZELVIK_TEST_CHILD), exe);
  const auto old_program = test::read_file(exe);
  // The launcher that runs from the installed file and asks for the update.
  test::SpawnedProcess running({path_utf8(exe), "started", "sleep"});
  ASSERT_EQ(running.read_line(std::chrono::seconds(60)), "started") << "the running launcher's start";
  test::ProcessWatch old_launcher(running.pid());

  const auto release = test::read_file(utf8_path(ZELVIK_RELEASE_FILE));
  site.server().serve_file("/files/zelvik-launcher-1.0.7-windows-x86_64.exe", release);
  pending_update().set(test::test_key().signed_release(
      ServerInfo{.version = "1.0.7",
                 .download_url = "/files/zelvik-launcher-1.0.7-windows-x86_64.exe",
                 .sha256 = test::sha256_hex(release),
                 .size = release.size()}));
  std::vector<int> started;
  auto seams = InstallUpdateSeams::real();
  const auto key = test::test_key().public_text();
  seams.public_key = key;
  seams.signing_label = test::kTestSigningLabel;
  seams.temp_dir = [&] { return real_download; };
  seams.retry_wait = [](std::chrono::milliseconds) { return std::chrono::milliseconds(0); };
  seams.replace.executable = [&]() -> std::expected<fs::path, std::error_code> { return exe; };
  seams.replace.own_pid = uint32_t(running.pid());
  auto real_spawn = seams.replace.spawn;
  seams.replace.spawn = [&](const fs::path& program, const std::vector<std::string>& arguments,
                            const fs::path& folder) {
    EXPECT_EQ(arguments, (std::vector<std::string>{"--zelvik-updated", "1.0.6", "1.0.7",
                                                   std::to_string(running.pid())}));
    auto pid = real_spawn(program, arguments, folder);
    if (pid) started.push_back(*pid);
    return pid;
  };
  // The page's update screen asks for the installation; the launcher ends
  // through the exit request its setup installs.
  register_command_bodies(command_dispatcher());
  register_update_commands(command_dispatcher(), {.check = UpdateCheckSeams::real(),
                                                  .install = seams,
                                                  .request_exit = request_app_exit});
  test::StandInRun run;
  run.hooks.invoke = invoke_handler;
  std::vector<RunEventKind> run_events;
  run.hooks.on_run_event = [&](Win32Shell& shell, const RunEvent& event) {
    run_events.push_back(event.kind);
    on_run_event(event, [&shell](int code) { shell.request_exit(code); });
  };
  run.run([&](Win32Shell& shell, test::StandInWebView& view) {
    install_app_exit_request([&shell](int code) { run_on_main([&shell, code] { shell.request_exit(code); }); });
    const auto& answer = test::answer_of(view.request("http://zelvik.localhost/__zelvik/invoke", "POST",
                                                      R"({"cmd":"update_install","args":{}})"));
    ASSERT_EQ(answer.body, R"({"ok":null})");
    test::pump_messages_until([&] { return !run_events.empty(); }, "the exit request after the answer");
    EXPECT_EQ(run_events, std::vector<RunEventKind>{RunEventKind::ExitRequested}) << "asked before the close";
  });
  install_app_exit_request({});
  register_update_commands(command_dispatcher(), UpdateCommandSeams::real());
  pending_update().clear();
  update_installing_flag = false;
  quitting_flag = false;
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_EQ(started.size(), 1u);
  test::ProcessWatch new_launcher(started[0]);

  const auto old = old_exe_path(exe);
  EXPECT_TRUE(test::read_file(exe) == release) << "the release file is in the player's path";
  EXPECT_TRUE(test::read_file(old) == old_program) << "the running program moved aside";
  EXPECT_FALSE(fs::exists(new_exe_path(exe)));

  // The old copy stays while the old launcher runs (Windows keeps a running
  // program's file), and the new one takes it away once that has ended.
  EXPECT_TRUE(platform::remove_file(old)) << "the old launcher still runs from its copy";
  old_launcher.kill();
  ASSERT_TRUE(old_launcher.wait_ended());
  EXPECT_TRUE(test::wait_until_gone(old, std::chrono::seconds(60))) << "the new start removes the old copy";
  // The folder goes last, after the log's line of the removed copy.
  EXPECT_TRUE(test::wait_until_gone(real_download, std::chrono::seconds(10))) << "and the download folder";
  const auto log = appended(real_log, log_before);
  const auto seen = log.find("запуск после обновления 1.0.6 → 1.0.7 (сейчас 1.0.6)");
  EXPECT_NE(seen, std::string::npos) << log;
  EXPECT_NE(log.find("старая версия удалена", seen == std::string::npos ? 0 : seen), std::string::npos) << log;

  // Without a WebView2 runtime here the new launcher waits on its message box.
  new_launcher.kill();
  ASSERT_TRUE(new_launcher.wait_ended());
}

}  // namespace
}  // namespace zelvik

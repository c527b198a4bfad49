// The Windows program's end: the main window's close ends the run whatever
// else is open, and the work still running is cancelled and waited for, so
// that a close during a download starts no game and leaves no file half-made.
// The end of the session (log-off, shut-down) runs the same steps before the
// system ends the process, within the time it gives.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>

#include "app/windows/end_steps.hpp"
#include "engine/core/download/download_set.hpp"
#include "engine/core/download/part_writer.hpp"
#include "engine/core/links/open_external.hpp"
#include "engine/core/runtime/background_work.hpp"
#include "engine/core/runtime/launch_progress.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/core/runtime/worker_pool.hpp"
#include "engine/game/launch/args_file_removal.hpp"
#include "shell/model/run_events.hpp"
#include "support/files/temp_dir.hpp"
#include "support/process/child_checks.hpp"
#include "support/servers/fixture_server.hpp"
#include "support/webview/stand_in_shell.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;

enum class End { WindowClosed, SessionEnded };

// The run in a process of its own: the end raises process-wide flags and
// closes the pools for good. A launch's download is half-way, its part file
// on disk, a file before it whole, an earlier game's argument file not yet
// gone, and the window "external" open, when the player closes the main
// window or the session ends.
[[noreturn]] void end_during_a_download(End end) {
  test::ChildChecks check;
  {
    test::TempDir dir;
    test::FixtureServer server;
    test::HttpTestScope scope;
    server.serve("/small.bin", test::Reply{.body = "whole"});
    test::Reply held{.body = std::string(4 * kPartPieceSize, 'z')};
    held.pause_at = 2 * kPartPieceSize;
    held.resume = server.make_gate();
    server.serve("/big.bin", held);

    std::mutex mutex;
    std::condition_variable changed;
    bool on_disk = false;
    std::optional<Status> answer;
    bool game_started = false;
    const auto launch = [&] {
      auto first = download_one(Download{.url = server.url("/small.bin"), .target = dir / "small.bin"},
                                {.cancel = &launch_cancel_flag});
      Download download{.url = server.url("/big.bin"), .target = dir / "big.bin", .keep_good_file = false};
      download.progress = [&](uint64_t written, std::optional<uint64_t>) {
        if (written < kPartPieceSize) return;
        std::lock_guard lock(mutex);
        on_disk = true;
        changed.notify_all();
      };
      auto status = first ? download_one(std::move(download), {.cancel = &launch_cancel_flag}) : first;
      // The launch's last look before the game's start.
      const bool starts = status && check_launch_cancelled();
      std::lock_guard lock(mutex);
      answer = std::move(status);
      game_started = starts;
    };

    const fs::path args_file = dir / "zelvik-args.txt";
    test::write_file(args_file, "--accessToken secret");
    ArgsFileRemoval(args_file, std::chrono::hours(1)).let_go();

    test::StandInRun run;
    run.hooks.on_run_event = [](Win32Shell& shell, const RunEvent& event) {
      on_run_event(event, [&shell](int code) { shell.request_exit(code); });
    };
    // As the program's hook does, but the process lives on for the checks.
    bool session_end_steps = false;
    run.hooks.on_session_end = [&](Win32Shell&) {
      run_end_steps(kExitWorkLimit);
      session_end_steps = true;
    };
    HWND external = nullptr;
    std::optional<bool> quitting_at_close;
    run.environment.controller.on_close = [&] {
      if (!quitting_at_close) quitting_at_close = quitting_flag.load();
    };
    run.run([&](Win32Shell& shell, test::StandInWebView&) {
      worker_pool().post(launch);
      {
        std::unique_lock lock(mutex);
        check.expect(changed.wait_for(lock, std::chrono::seconds(120), [&] { return on_disk; }),
                     "the held download wrote to the disk within 120 s");
      }
      check.expect(static_cast<bool>(shell.open_external_window(*parse_link("https://zelvikrp.ru/rules"))),
                   "the window \"external\" opens");
      external = shell.external_window();
      if (end == End::WindowClosed) {
        // The player's close: the system's message to the window, as its button sends it.
        SendMessageW(shell.main_window(), WM_CLOSE, 0, 0);
        check.expect(shell.main_window() == nullptr, "the main window is gone");
        check.expect(quitting_at_close == true, "the launcher is marked as quitting before its web view closes");
        check.expect(IsWindow(external) != FALSE, "the window \"external\" is still open");
        return;
      }
      // The system asks every top-level window, then tells them the session ends.
      check.expect(SendMessageW(shell.main_window(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF) == TRUE,
                   "the launcher lets the session end");
      check.expect(!session_end_steps, "nothing ends on the question alone");
      const auto asked = std::chrono::steady_clock::now();
      SendMessageW(shell.main_window(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
      check.expect(session_end_steps, "the end steps ran before the answer");
      // Windows waits about 5 s for a program after this message.
      check.expect(std::chrono::steady_clock::now() - asked < std::chrono::seconds(5),
                   "the end steps ran within the time Windows gives");
    });
    check.expect(run.exit_code == 0, "the run ends with code 0");
    check.expect(external != nullptr && IsWindow(external) == FALSE, "the window \"external\" went with it");

    // What the program does once its loop is over (at a session's end it did so already).
    if (end == End::WindowClosed) {
      stop_background_work();
      check.expect(wait_for_background_work(std::chrono::seconds(60)), "the cancelled launch ended in time");
      remove_pending_args_files();
    }
    check.expect(quitting_flag.load(), "the launcher is marked as quitting");
    std::lock_guard lock(mutex);
    check.expect(answer == fail(std::string(kInstallCancelledText)), "the download ended as cancelled");
    check.expect(!game_started, "no game starts");
    check.expect(test::read_file(dir / "small.bin") == "whole", "the file downloaded before stays whole");
    std::error_code error;
    check.expect(!fs::exists(dir / "big.bin", error) && !fs::exists(dir / "big.bin.part", error),
                 "neither the half-made file nor its part file is left");
    check.expect(!fs::exists(args_file, error), "the earlier game's argument file is gone");
    check.expect(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()) == 1,
                 "nothing else is left in the folder");
  }
  std::fflush(stderr);
  std::_Exit(check.failed == 0 ? 0 : 1);
}

TEST(WindowsProgramEndDeathTest, ClosingTheMainWindowDuringADownloadEndsTheRunStartsNoGameAndLosesNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(end_during_a_download(End::WindowClosed), testing::ExitedWithCode(0), "");
}

TEST(WindowsProgramEndDeathTest, TheSessionsEndDuringADownloadRunsTheEndStepsBeforeTheSystemEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(end_during_a_download(End::SessionEnded), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zelvik

// The Windows program whose web view cannot be made: the tests' copy of it,
// its stand-in runtime refusing the environment, or taking a step and never
// answering it, as a player's machine may. The player reads what failed and
// what to do, and once OK is pressed the launcher is gone at once, having
// started neither its tray nor presence.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/online/log/updater_log.hpp"
#include "support/files/temp_dir.hpp"
#include "support/process/spawned_process.hpp"
#include "support/webview/automated_launcher.hpp"
#include "support/webview/test_window.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(WindowsFailedStart, TheBoxNamesTheFailureAndAfterItsOkTheLauncherEndsWith101AtOnceWithoutItsSetup) {
  struct Case {
    const char* name;
    HRESULT refusal;
    const char* says;
  };
  const Case cases[] = {
      {"no runtime", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "не найден Microsoft Edge WebView2 Runtime"},
      {"an unwritable folder", E_ACCESSDENIED, "(код 0x80070005). Нет доступа к папке данных лаунчера"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path settings = dir / "session.json";
    test::AutomationSettings session{dir / "home", dir / "data", {}};
    session.webview_creation_result = c.refusal;
    test::write_automation_settings(settings, session);
    test::AutomatedLauncher launcher(utf8_path(ZELVIK_AUTOMATION_LAUNCHER), settings);
    const auto box = launcher.wait_for_box();
    ASSERT_TRUE(box) << "no message box came";
    EXPECT_NE(box->find(c.says), std::string::npos) << *box;
    const fs::path log =
        dir / "data" / utf8_path(kAppIdentifier) / utf8_path(kLogsFolder) / utf8_path(kUpdaterLogFile);
    EXPECT_NE(test::read_file(log).find(*box), std::string::npos);
    // The setup never ran: the window never came up, nor the tray with it.
    EXPECT_FALSE(launcher.ready(0ms));

    const auto pressed = std::chrono::steady_clock::now();
    ASSERT_TRUE(launcher.press_ok_in_box()) << "the box took no OK";
    const auto code = launcher.wait_exit(30s);
    ASSERT_TRUE(code) << "the launcher did not end after the box";
    EXPECT_EQ(*code, 101);
    // Nothing to stop: the end is well inside the background work's limit.
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, 2s);
  }
}

// The process's window "main", once it has one (null otherwise).
HWND main_window_of(DWORD pid) { return test::process_window(pid, L"ZelvikMainWindow"); }

// Polls `done` until it holds or `limit` passes: another process's windows
// send this one no event to wait on.
bool becomes_true(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
  return true;
}

// A runtime that takes a step and never answers it (updating, a stuck
// browser process, a policy): the launcher is not left invisible for ever.
// A second start meanwhile hands over, ends with 0 and brings the first's
// window up; once the step's limit has passed the box names the step, and
// the launcher ends with 101 without its setup.
TEST(WindowsFailedStart, AStepThatNeverAnswersEndsInTheBoxNamingItAndASecondStartMeanwhileShowsTheWindow) {
  constexpr auto kLimit = 4s;
  struct Case {
    const char* step;
    const char* says;
  };
  const Case cases[] = {
      {"environment", "WebView2 Runtime не запустился (код 0x800705b4)"},
      {"controller", "не создана веб-страница в окне (код 0x800705b4)"},
      {"script", "не добавлен скрипт связи со страницей (код 0x800705b4)"},
      {"navigation", "не открылась страница лаунчера (код 0x800705b4)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    test::TempDir dir;
    const fs::path settings = dir / "session.json";
    test::AutomationSettings session{dir / "home", dir / "data", {}};
    session.webview_never_answers = c.step;
    session.webview_step_limit = kLimit;
    test::write_automation_settings(settings, session);
    const auto started = std::chrono::steady_clock::now();
    test::AutomatedLauncher launcher(utf8_path(ZELVIK_AUTOMATION_LAUNCHER), settings);
    // Its window exists once it serves second starts (the guard comes first).
    ASSERT_TRUE(becomes_true([&] { return main_window_of(DWORD(launcher.pid())) != nullptr; }, 60s))
        << "the first start made no window";
    {
      test::SpawnedProcess second({ZELVIK_AUTOMATION_LAUNCHER, "--automation", path_utf8(settings)});
      EXPECT_EQ(second.wait_exit(60s), 0) << "the second start handed over and ended";
    }
    EXPECT_TRUE(
        becomes_true([&] { return IsWindowVisible(main_window_of(DWORD(launcher.pid()))) != FALSE; }, 30s))
        << "the first start showed nothing for the second";

    const auto box = launcher.wait_for_box(kLimit + 60s);
    ASSERT_TRUE(box) << "no message box came";
    // Within the step's limit and a margin for a loaded machine under Wine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, kLimit + 45s);
    EXPECT_NE(box->find(c.says), std::string::npos) << *box;
    EXPECT_NE(box->find("WebView2 Runtime не ответил"), std::string::npos) << *box;
    EXPECT_FALSE(launcher.ready(0ms));  // no setup: no tray, no presence
    ASSERT_TRUE(launcher.press_ok_in_box()) << "the box took no OK";
    const auto code = launcher.wait_exit(30s);
    ASSERT_TRUE(code) << "the launcher did not end after the box";
    EXPECT_EQ(*code, 101);
  }
}

}  // namespace
}  // namespace zelvik

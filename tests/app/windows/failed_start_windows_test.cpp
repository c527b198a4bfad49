// The Windows program whose web view cannot be made: the tests' copy of it,
// its stand-in runtime refusing the environment as a player's machine may.
// The player reads what failed and what to do, and once OK is pressed the
// launcher is gone at once, having started neither its tray nor presence.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/online/log/updater_log.hpp"
#include "support/automated_launcher.hpp"
#include "support/temp_dir.hpp"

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

}  // namespace
}  // namespace zelvik

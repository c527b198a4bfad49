#include "shell/model/run_events.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/runtime/process_state.hpp"
#include "engine/online/update/replace_launcher.hpp"
#include "engine/online/update/update_paths.hpp"
#include "platform/file_handle.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;

struct QuittingLowered {
  QuittingLowered() { quitting_flag = launch_cancel_flag = false; }
  ~QuittingLowered() { quitting_flag = launch_cancel_flag = false; }
};

// The main window's end ends the launcher whoever raised the quitting flag
// before it: nobody, the self-update for the restart it is starting, or an
// exit already on its way (asking again ends the same way). Other windows
// end nothing.
TEST(RunEvents, TheMainWindowsDestructionAlwaysAsksForTheExit) {
  const struct {
    const char* before;
    std::function<void(const ExitRequest&)> raise;
    std::vector<int> exits_before;
  } cases[] = {
      {"nothing", [](const ExitRequest&) {}, {}},
      {"the update's restart", [](const ExitRequest&) { quitting_flag = true; }, {}},
      {"an exit already asked",
       [](const ExitRequest& request) {
         request(0);
         on_run_event({RunEventKind::ExitRequested, ""}, request);
       },
       {0}},
  };
  for (const auto& c : cases) {
    QuittingLowered lowered;
    std::vector<int> exits;
    const ExitRequest request = [&](int code) { exits.push_back(code); };
    c.raise(request);
    const bool raised = quitting_flag.load();
    on_run_event({RunEventKind::WindowDestroyed, "external"}, request);
    EXPECT_EQ(quitting_flag.load(), raised) << c.before;
    EXPECT_EQ(exits, c.exits_before) << c.before;
    on_run_event({RunEventKind::WindowDestroyed, "main"}, request);
    EXPECT_TRUE(quitting_flag.load()) << c.before;
    auto expected = c.exits_before;
    expected.push_back(0);
    EXPECT_EQ(exits, expected) << c.before;
  }
}

// The player's close of the main window ends the launch under way at once
// (quitting, so no game starts, and the launch's cancel), before the window
// is destroyed, and asks no exit of its own: the destruction does. The close
// of another window, and an event of no end, change nothing.
TEST(RunEvents, TheMainWindowsCloseCancelsTheLaunchAtOnce) {
  const struct {
    RunEvent event;
    bool ends;
  } cases[] = {
      {{RunEventKind::CloseRequested, "main"}, true},
      {{RunEventKind::CloseRequested, "external"}, false},
      {{RunEventKind::ExitRequested, ""}, true},
      {{RunEventKind::Other, "main"}, false},
  };
  for (const auto& c : cases) {
    QuittingLowered lowered;
    std::vector<int> exits;
    on_run_event(c.event, [&](int code) { exits.push_back(code); });
    EXPECT_EQ(quitting_flag.load(), c.ends) << c.event.window_label << " " << int(c.event.kind);
    EXPECT_EQ(launch_cancel_flag.load(), c.ends) << c.event.window_label << " " << int(c.event.kind);
    EXPECT_TRUE(exits.empty());
  }
}

// The player closes the window while the self-update starts the new
// launcher, and that start fails: the replacement lowers the flag it raised,
// and the close still ends this launcher (its old program back in place).
TEST(RunEvents, ACloseDuringAFailedRestartOfTheUpdateStillEndsTheLauncher) {
  QuittingLowered lowered;
  test::IsolatedHome home;
  test::TempDir dir;
  const auto exe = dir / "zelvik-launcher";
  test::write_file(exe, "old launcher");
  test::write_file(dir / "download", "new launcher");
  auto downloaded = platform::FileHandle::open_read(dir / "download");
  ASSERT_TRUE(downloaded);
  std::vector<int> exits;
  const ExitRequest request = [&](int code) { exits.push_back(code); };
  auto seams = ReplaceSeams::real();
  seams.executable = [&]() -> std::expected<fs::path, std::error_code> { return exe; };
  seams.spawn = [&](const fs::path&, const std::vector<std::string>&,
                    const fs::path&) -> std::expected<int, std::error_code> {
    on_run_event({RunEventKind::WindowDestroyed, "main"}, request);
    return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  };

  const auto replaced = replace_launcher(*downloaded, "1.0.7", seams);
  ASSERT_FALSE(replaced);
  EXPECT_TRUE(replaced.error().starts_with("новая версия не запустилась")) << replaced.error();
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_EQ(test::read_file(exe), "old launcher");
  EXPECT_FALSE(fs::exists(old_exe_path(exe)));
}

}  // namespace
}  // namespace zelvik

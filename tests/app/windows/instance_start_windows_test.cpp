#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "app/windows/instance_start.hpp"
#include "app/windows/main_window.hpp"
#include "platform/process_info.hpp"
#include "support/files/temp_dir.hpp"
#include "support/webview/stand_in_shell.hpp"

namespace zelvik {
namespace {

// The launcher's start held before its shell exists (the main thread runs no
// messages, as during the context build or the loader copy): a second start
// meanwhile hands over and ends with 0 without waiting for the first to get
// that far; the first shows its window as soon as it has one.
TEST(WindowsInstanceStart, ASecondStartDuringTheFirstsStartUpHandsOverAndTheWindowComesOnceItExists) {
  test::TempDir dir;
  const std::string id = "zelvik-test-" + std::to_string(platform::current_process_id()) + "-start-up";
  std::vector<std::string> refused;
  const StartRefusalSeams refusal{[&refused](std::string_view text) { refused.emplace_back(text); }};

  InstanceGuard first(dir.path(), id);
  ASSERT_EQ(claim_single_instance(first, {"zelvik-launcher.exe"}, refusal), std::nullopt);

  std::optional<int> second_ends;
  const auto started = std::chrono::steady_clock::now();
  std::thread second_start([&] {
    InstanceGuard second(dir.path(), id);
    second_ends = claim_single_instance(second, {"zelvik-launcher.exe", "--again"}, refusal);
  });
  second_start.join();  // the guard's own limit (5 s) bounds it
  EXPECT_EQ(second_ends, 0);
  EXPECT_TRUE(refused.empty());
  // Not the guard's limit run out: the hand-over was taken at once.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));

  test::StandInRun run;
  run.run([&](Win32Shell& shell, test::StandInWebView&) {
    // The hand-over's job ran once the window existed, while the start still
    // waited for its page: the window is up before the setup.
    EXPECT_TRUE(IsWindowVisible(shell.main_window())) << "the window never came for the second start";
    hook_main_window(shell);
    answer_waiting_second_start(shell);
    EXPECT_TRUE(IsWindowVisible(shell.main_window()));
    release_main_window();
  });
}

}  // namespace
}  // namespace zelvik

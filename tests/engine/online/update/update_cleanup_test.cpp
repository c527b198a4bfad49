/*
 * Runs the clean-up that follows a launcher update against a temporary install folder. A bench
 * supplies the seams, the clean-up gets a command line, and the outcome is read from the disk, the
 * updater log and the notice slot. Time is simulated for the deletion retries, so a 30 s wait
 * costs nothing, while the tests about waiting for a process use real child processes and real
 * time.
 */
#include "engine/online/update/update_cleanup.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/online/update/update_paths.hpp"
#include "platform/process_info.hpp"
#include "support/files/temp_dir.hpp"
#include "support/process/spawned_process.hpp"
#include "support/services/fake_site.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A start in a temporary install folder on a clock the test moves: every
// sleep advances it.
struct CleanupBench {
  test::IsolatedHome home;
  // Must stay above the paths below: members are initialised in declaration order, and they are
  // built from it.
  test::TempDir dir;
  fs::path exe = dir / "zelvik-launcher";
  fs::path old = old_exe_path(exe);
  fs::path downloads = dir / "zelvik-rp-update";
  std::chrono::steady_clock::time_point now{};
  std::vector<std::chrono::milliseconds> sleeps;
  // The old copy cannot be deleted until this time.
  std::chrono::steady_clock::time_point held_until{};
  UpdateNoticeSlot notices;

  // The old copy is not created here; a test that needs one writes it. The download sits two
  // levels deep, so removing the folder has to be recursive.
  CleanupBench() {
    test::write_file(exe, "new");
    test::write_file(downloads / "1.0.7" / "launcher-update", "new");
  }
  // The lambdas capture this bench, so it must outlive the seams. The process wait is not replaced
  // and stays the real one.
  CleanupSeams seams() {
    auto seams = CleanupSeams::real();
    seams.executable = [this]() -> std::expected<fs::path, std::error_code> { return exe; };
    seams.temp_dir = [this] { return downloads; };
    seams.now = [this] { return now; };
    seams.sleep = [this](std::chrono::milliseconds wait) {
      sleeps.push_back(wait);
      now += wait;
    };
    seams.remove = [this](const fs::path& path) {
      // The bound is exclusive: at exactly held_until the deletion goes through. A file that is
      // already missing is no error for fs::remove.
      if (now < held_until) return std::make_error_code(std::errc::text_file_busy);
      std::error_code error;
      fs::remove(path, error);
      return error;
    };
    seams.notices = &notices;
    return seams;
  }
};

TEST(CleanupAfterUpdate, WithoutTheSwitchAndWithoutAnOldCopyNothingHappens) {
  CleanupBench bench;
  cleanup_after_update({"zelvik-launcher"}, bench.seams());
  // Downloads alone, with neither the switch nor an old copy, do not trigger the clean-up.
  EXPECT_TRUE(fs::exists(bench.downloads));
  EXPECT_TRUE(test::updater_log_texts().empty());
  EXPECT_FALSE(bench.notices.take());
}

TEST(CleanupAfterUpdate, WithoutTheSwitchALeftOldCopyAndTheDownloadsGo) {
  CleanupBench bench;
  test::write_file(bench.old, "old");
  cleanup_after_update({"zelvik-launcher"}, bench.seams());
  EXPECT_FALSE(fs::exists(bench.old));
  EXPECT_FALSE(fs::exists(bench.downloads));
  EXPECT_EQ(test::updater_log_texts(), std::vector<std::string>{"удалён оставшийся файл " + bench.old.string()});
  EXPECT_FALSE(bench.notices.take());
}

TEST(CleanupAfterUpdate, AfterAnUpdateTheOldCopyHeldFor2sGoesOnTheEighthTry) {
  CleanupBench bench;
  test::write_file(bench.old, "old");
  bench.held_until = bench.now + 2s;
  cleanup_after_update({"zelvik-launcher", "--zelvik-updated", "1.0.5", "1.0.7"}, bench.seams());
  // Eight sleeps of 250 ms bring the clock to exactly 2 s, the first moment the file can be
  // deleted.
  EXPECT_EQ(bench.sleeps, std::vector<std::chrono::milliseconds>(8, 250ms));
  EXPECT_FALSE(fs::exists(bench.old));
  EXPECT_FALSE(fs::exists(bench.downloads));
  EXPECT_EQ(test::updater_log_texts(),
            (std::vector<std::string>{"запуск после обновления 1.0.5 → 1.0.7 (сейчас 1.0.6)", "старая версия удалена"}));
  // The notice names the running version, 1.0.6, not the 1.0.7 given on the command line.
  EXPECT_EQ(bench.notices.take(), (UpdateNotice{.from = "1.0.5", .to = "1.0.6"}));
  EXPECT_FALSE(bench.notices.take());  // the page hears of it once
}

TEST(CleanupAfterUpdate, SwitchAloneAndOldCopyAlreadyGone) {
  CleanupBench bench;
  cleanup_after_update({"zelvik-launcher", "--zelvik-updated"}, bench.seams());
  EXPECT_TRUE(bench.sleeps.empty());
  // Missing versions are logged as empty text, hence the doubled spaces around the arrow.
  EXPECT_EQ(test::updater_log_texts(),
            (std::vector<std::string>{"запуск после обновления  →  (сейчас 1.0.6)", "старая версия удалена"}));
  EXPECT_EQ(bench.notices.take(), (UpdateNotice{.from = "", .to = "1.0.6"}));
}

TEST(CleanupAfterUpdate, AnOldCopyHeldPast30sIsLeftForTheNextStart) {
  CleanupBench bench;
  test::write_file(bench.old, "old");
  bench.held_until = bench.now + 1h;
  cleanup_after_update({"x", "--zelvik-updated", "1.0.6", "1.0.7"}, bench.seams());
  // 30 s in steps of 250 ms is 120 sleeps; the one-hour hold outlasts them all.
  EXPECT_EQ(bench.sleeps.size(), 120u);
  EXPECT_TRUE(fs::exists(bench.old));
  // A stuck old copy does not keep the downloads, and the notice is still posted.
  EXPECT_FALSE(fs::exists(bench.downloads));
  EXPECT_EQ(test::updater_log_texts().back(),
            "старая версия не удалилась за 30 с, попробуем при следующем запуске: " + bench.old.string());
  EXPECT_TRUE(bench.notices.take());
}

// The old launcher started this one and is still ending: until it has ended
// it would take this start's command line as a second instance's.
TEST(CleanupAfterUpdate, WaitsForTheOldLauncherToEnd) {
  CleanupBench bench;
  test::write_file(bench.old, "old");
  const auto marker = bench.dir / "ended";
#ifdef _WIN32
  test::SpawnedProcess old_launcher({ZELVIK_TEST_CHILD, "linger", "2000", marker.string()});
#else
  // With sh -c the argument after the script becomes $0, so the marker file is written only after
  // the sleep.
  test::SpawnedProcess old_launcher({"/bin/sh", "-c", "echo started; sleep 2; echo > \"$0\"", marker.string()});
#endif
  ASSERT_EQ(old_launcher.read_line(), "started");
  auto seams = bench.seams();
  std::vector<uint32_t> waited;
  // Copied before the seam is replaced, otherwise the wrapper would call itself.
  auto real_wait = seams.wait_for_process;
  seams.wait_for_process = [&](uint32_t pid, std::chrono::milliseconds limit) {
    waited.push_back(pid);
    EXPECT_EQ(limit, 30s);
    return real_wait(pid, limit);
  };
  // The old launcher's pid follows the two versions.
  cleanup_after_update({"x", "--zelvik-updated", "1.0.6", "1.0.7", std::to_string(old_launcher.pid())}, seams);
  EXPECT_TRUE(fs::exists(marker));  // it had ended when the clean-up returned
  EXPECT_EQ(waited, std::vector<uint32_t>{static_cast<uint32_t>(old_launcher.pid())});
  EXPECT_FALSE(fs::exists(bench.old));
}

TEST(WaitForProcessEnd, GivesUpAtTheLimitAndAcceptsAGoneProcess) {
#ifdef _WIN32
  test::SpawnedProcess lingering({ZELVIK_TEST_CHILD, "linger", "30000"});
#else
  test::SpawnedProcess lingering({"/bin/sh", "-c", "echo started; sleep 30"});
#endif
  ASSERT_EQ(lingering.read_line(), "started");
  EXPECT_FALSE(platform::wait_for_process_end(static_cast<uint32_t>(lingering.pid()), 50ms));
  // On Linux this number lies above the highest possible pid, 4194304, so no process has it, and
  // the wait reports it as ended.
  EXPECT_TRUE(platform::wait_for_process_end(0x3fffffff, 50ms));
}

}  // namespace
}  // namespace zelvik

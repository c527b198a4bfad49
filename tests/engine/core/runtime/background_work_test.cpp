#include "engine/core/runtime/background_work.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/core/download/download_set.hpp"
#include "engine/core/download/part_writer.hpp"
#include "engine/core/runtime/event_relay.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/core/runtime/worker_pool.hpp"
#include "support/answers/recording_event_sink.hpp"
#include "support/files/temp_dir.hpp"
#include "support/process/child_checks.hpp"
#include "support/servers/fixture_server.hpp"

namespace zelvik {
namespace {

using test::ChildChecks;
using test::FixtureServer;
using test::Reply;

// The launcher's end, in a process of its own (it raises process-wide flags
// and closes the process's pools for good): a download is half-way, its part
// file on disk, when the end comes. The end cancels it, lets its file work
// close and remove the part file, and only then counts as done; commands
// posted after it and events sent after the page went never arrive.
[[noreturn]] void end_during_a_download() {
  ChildChecks check;
  {
    test::TempDir dir;
    FixtureServer server;
    test::HttpTestScope scope;
    // Far more than one piece of the part writer, held half-way for ever.
    Reply held{.body = std::string(4 * kPartPieceSize, 'z')};
    held.pause_at = 2 * kPartPieceSize;
    held.resume = server.make_gate();
    server.serve("/big.bin", held);

    test::RecordingEventSink page;
    app_events().attach(&page);
    std::mutex mutex;
    std::condition_variable changed;
    bool on_disk = false;
    std::optional<Status> answer;
    const auto target = dir / "big.bin";
    worker_pool().post([&] {
      Download download{.url = server.url("/big.bin"), .target = target, .keep_good_file = false};
      download.progress = [&](uint64_t written, std::optional<uint64_t>) {
        if (written < kPartPieceSize) return;
        std::lock_guard lock(mutex);
        on_disk = true;
        changed.notify_all();
      };
      auto status = download_one(std::move(download), {.cancel = &launch_cancel_flag});
      app_events().emit("after-the-end", "{}");
      std::lock_guard lock(mutex);
      answer = std::move(status);
    });
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return on_disk; });
    }
    bool parts = false;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      parts = parts || entry.path().extension() == ".part";
    }
    check.expect(parts, "the download's part file is on disk before the end");

    stop_background_work();
    app_events().attach(nullptr);  // the window's page is gone
    check.expect(quitting_flag.load(), "the end marks the launcher as quitting");
    check.expect(launch_cancel_flag.load(), "the end cancels the launch");
    bool late_command_ran = false;
    worker_pool().post([&] { late_command_ran = true; });

    // A limit far beyond the player's own cancel: the download's file work
    // must still run, or this waits the whole limit and fails.
    check.expect(wait_for_background_work(std::chrono::seconds(60)), "the cancelled work ended in time");
    {
      std::lock_guard lock(mutex);
      check.expect(answer == fail(std::string(kInstallCancelledText)), "the download ended as cancelled");
    }
    check.expect(std::filesystem::is_empty(dir.path()), "neither part file nor target is left");
    check.expect(!late_command_ran, "a command posted after the end never runs");
    check.expect(page.events().empty(), "no event reaches the page after it went");

    // Once the wait is over the blocking pool takes nothing more either.
    auto token = std::make_shared<int>(0);
    bool late_file_work_ran = false;
    blocking_pool().post([token, &late_file_work_ran] { late_file_work_ran = true; });
    check.expect(token.use_count() == 1 && !late_file_work_ran, "file work posted after the wait is dropped");
  }
  std::fflush(stderr);
  std::_Exit(check.failed == 0 ? 0 : 1);
}

TEST(BackgroundWorkDeathTest, TheEndCancelsADownloadAndLetsItRemoveItsPartFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(end_during_a_download(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zelvik

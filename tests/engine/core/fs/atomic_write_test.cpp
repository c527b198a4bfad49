/*
 * Checks the helpers that replace a file through a temporary file and a rename, write JSON, and
 * remove a folder with retries. Most cases pass in their own rename or removal and their own
 * sleep, so that errors follow a script and waits are recorded instead of slept. The concurrent
 * case uses the real operations from several threads. Results are judged by the target's content,
 * the number of attempts, the recorded waits and whether temporary files remain.
 */
#include "engine/core/fs/atomic_write.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <thread>
#include <vector>

#include "engine/core/fs/io_error.hpp"
#include "engine/core/fs/whole_file.hpp"
#include "platform/process_info.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

using namespace std::chrono_literals;
using test::read_file;
using test::TempDir;

// Looks at the folder itself and not at its subfolders, so it suits targets placed directly in
// dir.
std::vector<std::filesystem::path> leftovers(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() == ".tmp") out.push_back(e.path());
  }
  return out;
}

// A rename that fails with the given errors first, then does the real rename.
struct ScriptedRename {
  // The errno values to return, one per call, in order.
  std::vector<int> failures;
  std::vector<std::filesystem::path> temp_names{};
  std::error_code operator()(const std::filesystem::path& from, const std::filesystem::path& to) {
    // The name is recorded before the check, so the list's size is the number of the current call.
    // With three failures, calls 1 to 3 return failures[0] to failures[2] and call 4 does the real
    // rename.
    temp_names.push_back(from);
    if (temp_names.size() <= failures.size()) {
      return {failures[temp_names.size() - 1], std::generic_category()};
    }
    return real_rename(from, to);
  }
};

TEST(WriteFileAtomic, CreatesMissingFoldersAndNamesTheTempAfterPidAndSequence) {
  TempDir dir;
  const auto target = dir / "a/b/profiles.json";
  ScriptedRename rename;
  std::vector<std::chrono::milliseconds> waits;
  // std::ref makes the seam call this very object; a copy would collect the names where the test
  // cannot see them.
  AtomicWriteSeams seams{std::ref(rename), [&](auto d) { waits.push_back(d); }};
  ASSERT_TRUE(write_file_atomic(target, "{}", seams));
  EXPECT_EQ(read_file(target), "{}");
  ASSERT_EQ(rename.temp_names.size(), 1u);
  const auto name = rename.temp_names[0].filename().string();
  // std::regex: GoogleTest's own regular expressions on Windows know no brackets.
  EXPECT_TRUE(std::regex_match(
      name, std::regex("profiles\\.json\\." + std::to_string(platform::current_process_id()) + "\\.[0-9]+\\.tmp")))
      << name;
  // The temporary file shares the target's folder, which keeps the rename within one directory
  // instead of crossing file systems.
  EXPECT_EQ(rename.temp_names[0].parent_path(), target.parent_path());
  EXPECT_TRUE(waits.empty());
}

TEST(WriteFileAtomic, BusyRenameIsRetriedWithGrowingWaits) {
  TempDir dir;
  const auto target = dir / "settings.json";
  test::write_file(target, "old");

  // Busy three times, then the target is released: the fourth rename succeeds.
  ScriptedRename released{{EACCES, EBUSY, EACCES}};
  std::vector<std::chrono::milliseconds> waits;
  AtomicWriteSeams seams{std::ref(released), [&](auto d) { waits.push_back(d); }};
  ASSERT_TRUE(write_file_atomic(target, "new", seams));
  EXPECT_EQ(read_file(target), "new");
  // One wait follows each of the three failures, and none follows the rename that succeeds.
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{50ms, 200ms, 500ms}));

  // Busy on every attempt: four renames, the old content intact, no temp file left.
  ScriptedRename locked{{EACCES, EACCES, EACCES, EACCES, EACCES}};
  waits.clear();
  AtomicWriteSeams locked_seams{std::ref(locked), [&](auto d) { waits.push_back(d); }};
  auto result = write_file_atomic(target, "lost", locked_seams);
  ASSERT_FALSE(result);
  // Five failures are scripted but four are used up, so it is the limit on attempts that ends the
  // retries and not the end of the script.
  EXPECT_EQ(locked.temp_names.size(), 4u);
  EXPECT_EQ(read_file(target), "new");
  EXPECT_TRUE(leftovers(dir.path()).empty());
  // The message names the target and not the temporary file the rename started from.
  EXPECT_EQ(result.error(), io_error_text("Запись файла", target, {EACCES, std::generic_category()}));
  EXPECT_TRUE(result.error().ends_with(kBusyHint));
}

TEST(WriteFileAtomic, NonBusyRenameFailureStopsAtOnceAndRemovesTheTemp) {
  TempDir dir;
  const auto target = dir / "x.json";
  // EIO does not count as busy. A retry would succeed, since the script holds a single failure, so
  // one recorded name and a missing target show that none was made.
  ScriptedRename broken{{EIO}};
  std::vector<std::chrono::milliseconds> waits;
  AtomicWriteSeams seams{std::ref(broken), [&](auto d) { waits.push_back(d); }};
  auto result = write_file_atomic(target, "data", seams);
  ASSERT_FALSE(result);
  EXPECT_EQ(broken.temp_names.size(), 1u);
  EXPECT_TRUE(waits.empty());
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(leftovers(dir.path()).empty());
  EXPECT_FALSE(result.error().ends_with(kBusyHint));
}

TEST(WriteFileAtomic, ParentThatIsAFileIsReportedWithThatFolder) {
  TempDir dir;
  test::write_file(dir / "file", "x");
  // "file" is a regular file, so the folder "inner" cannot be created beneath it; the error ends
  // with that folder and not with x.json.
  auto result = write_file_atomic(dir / "file/inner/x.json", "data");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Запись файла: ")) << result.error();
  EXPECT_TRUE(result.error().ends_with("file/inner")) << result.error();
}

TEST(WriteFileAtomic, ConcurrentWritersOfOneTargetLeaveOneWholePayload) {
  TempDir dir;
  const auto target = dir / "shared.json";
  constexpr int kThreads = 8;
  constexpr int kRounds = 50;
  std::vector<std::string> payloads;
  // Every payload repeats one letter of its own, 64 KiB long, so a mixture of two writers shows as
  // a second letter and a partial write as a wrong length.
  for (int t = 0; t < kThreads; ++t) payloads.push_back(std::string(64 * 1024, char('a' + t)));
  {
    // The block's end joins the reader and then the writers, so the checks after it see the final
    // state of the folder.
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&, t] {
        for (int r = 0; r < kRounds; ++r) {
          const auto written = write_file_atomic(target, payloads[t]);
          // Inside a lambda a failed ASSERT returns from the lambda alone: this writer stops while
          // the other threads carry on.
          ASSERT_TRUE(written) << written.error();
        }
      });
    }
    // Readers only ever see one complete payload.
    std::jthread reader([&] {
      for (int r = 0; r < 200; ++r) {
        // Read as the launcher reads: on Windows a reader that does not
        // share deletion would itself block the writers' replace.
        const auto seen = read_whole_file(target).value_or(std::nullopt).value_or("");
        if (seen.empty()) continue;  // not written yet
        EXPECT_EQ(seen.size(), payloads[0].size());
        // Finding no character that differs from the first means the content came from a single
        // writer.
        EXPECT_EQ(seen.find_first_not_of(seen[0]), std::string::npos);
      }
    });
  }
  const auto final_content = read_file(target);
  // The order in which the threads finish is not fixed, so any one of the payloads may be the
  // last.
  EXPECT_NE(std::find(payloads.begin(), payloads.end(), final_content), payloads.end());
  EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(WriteJsonPretty, TwoSpacesSortedKeysNoFinalLineBreak) {
  TempDir dir;
  // The keys are given out of order at both levels, so the expected text shows that nested objects
  // are sorted too.
  nlohmann::json value = {{"zeta", 1}, {"alpha", {{"b", true}, {"a", nullptr}}}};
  ASSERT_TRUE(write_json_pretty(dir / "c.json", value));
  EXPECT_EQ(read_file(dir / "c.json"),
            "{\n  \"alpha\": {\n    \"a\": null,\n    \"b\": true\n  },\n  \"zeta\": 1\n}");

  // Text that is not UTF-8 cannot be serialised: an error, and nothing written.
  auto bad = write_json_pretty(dir / "bad.json", nlohmann::json{{"k", "\xff"}});
  ASSERT_FALSE(bad);
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.json"));
}

TEST(RemoveDirRetry, MissingFolderIsYesAtOnceAndAFolderIsRemoved) {
  TempDir dir;
  int waits = 0;
  auto count = [&](std::chrono::milliseconds) { ++waits; };
  // A folder that is already missing counts as removed, and no wait is spent on it.
  EXPECT_TRUE(remove_dir_retry(dir / "nothing-here", count));
  test::write_file(dir / "java/bin/java", "x");
  EXPECT_TRUE(remove_dir_retry(dir / "java", count));
  EXPECT_FALSE(std::filesystem::exists(dir / "java"));
  EXPECT_EQ(waits, 0);
}

TEST(RemoveDirRetry, AFolderThatStaysIsTriedFiveTimesWithGrowingWaits) {
  TempDir dir;
  test::write_file(dir / "java/bin/java", "x");
  struct Case {
    const char* name;
    int failures;  // removals that fail before one succeeds
    std::vector<std::chrono::milliseconds> waits;
    bool gone;
  };
  // Waits fall between attempts: two failures cost two waits before the third removal succeeds,
  // while the permanent failure makes five attempts with four waits and none after the last.
  const Case cases[] = {
      {"busy twice", 2, {150ms, 400ms}, true},
      {"busy four times", 4, {150ms, 400ms, 1000ms, 2000ms}, true},
      {"busy for good", 100, {150ms, 400ms, 1000ms, 2000ms}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int removals = 0;
    std::vector<std::chrono::milliseconds> waits;
    RemoveDirSeams seams{
        .remove_all =
            [&](const std::filesystem::path& folder) {
              // The counter goes up before the comparison: with two failures, calls 1 and 2 return
              // EBUSY and call 3 really removes the folder.
              if (++removals <= c.failures) return std::error_code(EBUSY, std::generic_category());
              return RemoveDirSeams::real().remove_all(folder);
            },
        .sleep = [&](std::chrono::milliseconds wait) { waits.push_back(wait); },
    };
    EXPECT_EQ(remove_dir_retry(dir / "java", seams), c.gone);
    EXPECT_EQ(waits, c.waits);
    // Two failures give 3 removals and four give 5; a hundred are capped at 5.
    EXPECT_EQ(removals, std::min(c.failures + 1, 5));
    EXPECT_EQ(std::filesystem::exists(dir / "java/bin/java"), !c.gone);
    // Puts the file back after a successful removal, because the next case has to start with an
    // existing folder.
    test::write_file(dir / "java/bin/java", "x");
  }
}

}  // namespace
}  // namespace zelvik

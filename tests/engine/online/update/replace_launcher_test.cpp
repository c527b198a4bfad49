#include "engine/online/update/replace_launcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/online/update/update_cleanup.hpp"
#include "engine/online/update/update_paths.hpp"
#include "platform/file_system.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;

// The end of the process right after a step of the replacement: thrown by a
// seam once its real step is done, so nothing after it runs.
struct Cut {};

std::optional<std::string> program_at(const fs::path& path) {
  if (!platform::entry_status(path, false)) return std::nullopt;
  return test::read_file(path);
}

bool whole_program(const std::optional<std::string>& program) {
  return program == "old launcher" || program == "new launcher";
}

// A replacement whose every file step and start counts; the step numbered
// `cut_at` is the last one done.
struct CutReplacement {
  test::TempDir dir;
  fs::path exe = dir / "zelvik-launcher";
  std::atomic<bool> quitting{false};
  int steps = 0;
  int cut_at = 0;
  bool start_fails = false;

  CutReplacement(bool renames_over_running, int cut, bool fails) : cut_at(cut), start_fails(fails) {
    test::write_file(exe, "old launcher");
    test::write_file(dir / "download", "new launcher");
    seams.renames_over_running_program = renames_over_running;
  }

  void step() {
    if (++steps == cut_at) throw Cut{};
  }

  ReplaceSeams seams = [this] {
    auto s = ReplaceSeams::real();
    const auto real = ReplaceSeams::real();
    s.executable = [this]() -> std::expected<fs::path, std::error_code> { return exe; };
    s.remove = [this, real](const fs::path& path) {
      const auto error = real.remove(path);
      step();
      return error;
    };
    s.rename = [this, real](const fs::path& from, const fs::path& to) {
      const auto error = real.rename(from, to);
      step();
      return error;
    };
    s.link = [this, real](const fs::path& from, const fs::path& to) {
      const auto error = real.link(from, to);
      step();
      return error;
    };
    s.copy = [this, real](const platform::FileHandle& from, const fs::path& to) {
      const auto error = real.copy(from, to);
      step();
      return error;
    };
    s.spawn = [this](const fs::path&, const std::vector<std::string>&,
                     const fs::path&) -> std::expected<int, std::error_code> {
      step();
      if (start_fails) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
      return 777;
    };
    s.quitting = &quitting;
    return s;
  }();

  // Runs the replacement; true when it was cut.
  bool run() {
    auto downloaded = platform::FileHandle::open_read(dir / "download");
    EXPECT_TRUE(downloaded);
    try {
      (void)replace_launcher(*downloaded, "1.0.7", seams);
    } catch (const Cut&) {
      return true;
    }
    return false;
  }

  void start_again() {
    auto cleanup = CleanupSeams::real();
    cleanup.executable = [this]() -> std::expected<fs::path, std::error_code> { return exe; };
    cleanup.temp_dir = [this] { return dir / "tmp"; };
    UpdateNoticeSlot notices;
    cleanup.notices = &notices;
    cleanup_after_update({exe.string()}, cleanup);
  }
};

// The process ends right after each step of the replacement in turn (a table
// over every cut point, with the new launcher starting and failing to start,
// which rolls back). Where a rename may replace the running program, the
// player's path holds a whole program at every cut; with Windows' two
// renames it may be empty only while the old one waits as "<exe>.old", and
// the next start puts it back. After the next start a new replacement goes
// through.
TEST(ReplaceLauncher, APlayersPathNeverLosesItsProgramWhereverTheReplacementIsCut) {
  for (const bool over_running : {true, false}) {
    for (const bool start_fails : {false, true}) {
      for (int cut = 1;; ++cut) {
        const auto where = ::testing::Message()
                           << (over_running ? "one rename over the program" : "two renames") << ", "
                           << (start_fails ? "the start fails" : "the start succeeds") << ", cut after step "
                           << cut;
        SCOPED_TRACE(where);
        CutReplacement r(over_running, cut, start_fails);
        if (!r.run()) break;
        const auto at_path = program_at(r.exe);
        if (over_running) {
          EXPECT_TRUE(whole_program(at_path)) << at_path.value_or("(nothing)");
        } else if (!whole_program(at_path)) {
          EXPECT_EQ(at_path, std::nullopt);
          EXPECT_EQ(program_at(old_exe_path(r.exe)), "old launcher");
        }

        r.start_again();
        EXPECT_TRUE(whole_program(program_at(r.exe))) << program_at(r.exe).value_or("(nothing)");
        r.cut_at = 0;
        r.start_fails = false;
        r.quitting = false;
        auto downloaded = platform::FileHandle::open_read(r.dir / "download");
        ASSERT_TRUE(downloaded);
        const auto again = replace_launcher(*downloaded, "1.0.7", r.seams);
        EXPECT_TRUE(again) << again.error();
        EXPECT_EQ(program_at(r.exe), "new launcher");
      }
    }
  }
}

// The rename that puts the new program at the player's path fails (the
// folder refuses it): the failure is told, the old program stays at the path
// and nothing of the replacement is left beside it, neither the second name
// "<exe>.old" nor the written "<exe>.new"; with one rename over the running
// program and with Windows' two renames alike.
TEST(ReplaceLauncher, AFailedRenameOfTheNewProgramLeavesOnlyTheOldOne) {
  for (const bool over_running : {true, false}) {
    SCOPED_TRACE(over_running ? "one rename over the program" : "two renames");
    CutReplacement r(over_running, 0, false);
    const auto real = ReplaceSeams::real();
    r.seams.rename = [&](const fs::path& from, const fs::path& to) {
      if (from == new_exe_path(r.exe)) return std::make_error_code(std::errc::io_error);
      return real.rename(from, to);
    };
    auto downloaded = platform::FileHandle::open_read(r.dir / "download");
    ASSERT_TRUE(downloaded);
    const auto replaced = replace_launcher(*downloaded, "1.0.7", r.seams);
    ASSERT_FALSE(replaced);
    EXPECT_TRUE(replaced.error().starts_with("не удалось записать новый файл")) << replaced.error();
    EXPECT_EQ(program_at(r.exe), "old launcher");
    EXPECT_EQ(program_at(old_exe_path(r.exe)), std::nullopt);
    EXPECT_EQ(program_at(new_exe_path(r.exe)), std::nullopt);
    EXPECT_FALSE(r.quitting) << "the launcher goes on";
  }
}

// A rollback renames the old program back over the new one in one step:
// nothing is removed before, so the path is never empty meanwhile.
TEST(ReplaceLauncher, ARollbackNeverEmptiesThePath) {
  test::TempDir dir;
  const auto exe = dir / "zelvik-launcher";
  test::write_file(exe, "new launcher");
  test::write_file(old_exe_path(exe), "old launcher");
  auto seams = ReplaceSeams::real();
  seams.remove = [&](const fs::path& path) {
    ADD_FAILURE() << "removed " << path.string();
    return std::error_code();
  };
  seams.rename = [&](const fs::path& from, const fs::path& to) {
    EXPECT_EQ(program_at(exe), "new launcher") << "before the rename";
    return platform::rename_replacing(from, to);
  };
  EXPECT_EQ(rollback_launcher(exe, old_exe_path(exe), "failure", seams), "failure");
  EXPECT_EQ(program_at(exe), "old launcher");
  EXPECT_FALSE(platform::entry_status(old_exe_path(exe), false));
}

}  // namespace
}  // namespace zelvik

#include "platform/file_read_watch.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "support/files/temp_dir.hpp"

namespace zelvik::platform {
namespace {

namespace fs = std::filesystem;
using Outcome = FileReadWatch::Outcome;
using std::chrono::milliseconds;

auto after(milliseconds wait) { return std::chrono::steady_clock::now() + wait; }

// What happens to the watched file (or beside it) after the watch began and
// before anyone waits: the watch has kept it.
TEST(FileReadWatch, TellsTheWatchedFileGoneAndNothingElse) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& file)> act;
    Outcome outcome;
  };
  const Case cases[] = {
      {"removed", [](const fs::path& file) { fs::remove(file); }, Outcome::Gone},
      {"renamed away", [](const fs::path& file) { fs::rename(file, file.parent_path() / "moved"); },
       Outcome::Gone},
      {"another file beside it removed",
       [](const fs::path& file) { fs::remove(file.parent_path() / "other"); }, Outcome::TimedOut},
      {"left alone", [](const fs::path&) {}, Outcome::TimedOut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::write_file(dir / "args.txt", "-Xmx2G\n");
    test::write_file(dir / "other", "x");
    FileReadWatch watch(dir / "args.txt");
    c.act(dir / "args.txt");
    EXPECT_EQ(watch.wait_until(after(milliseconds(300))), c.outcome);
  }
}

#ifndef _WIN32
// (Windows tells of no reads: there the watch sees only a removal.)
// Only a program that has read the file counts as its reader: a look that
// opens and closes it without reading is not, and a read is told at once
// (the deadline of 30 s is only how long a watch that missed it would wait).
TEST(FileReadWatch, ARealReadIsToldAtOnceAndALookWithoutAReadIsNot) {
  struct Case {
    const char* name;
    bool reads;
    Outcome outcome;
  };
  const Case cases[] = {
      {"opened and closed without a read", false, Outcome::TimedOut},
      {"read", true, Outcome::Read},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::write_file(dir / "args.txt", "-Xmx2G\n");
    FileReadWatch watch(dir / "args.txt");
    {
      std::ifstream reader(dir / "args.txt");
      ASSERT_TRUE(reader);
      if (c.reads) {
        std::string line;
        std::getline(reader, line);
        EXPECT_EQ(line, "-Xmx2G");
      }
    }
    const auto deadline = c.outcome == Outcome::Read ? milliseconds(30'000) : milliseconds(300);
    EXPECT_EQ(watch.wait_until(after(deadline)), c.outcome);
  }
}
#endif

// A cancel ends a wait under way, and one that has not begun yet; a watch on
// a file that is not there waits for its deadline or the cancel alone.
TEST(FileReadWatch, ACancelEndsTheWaitWhenEverItComes) {
  test::TempDir dir;
  test::write_file(dir / "args.txt", "-Xmx2G\n");
  {
    FileReadWatch watch(dir / "args.txt");
    watch.cancel();
    EXPECT_EQ(watch.wait_until(after(std::chrono::seconds(60))), Outcome::Cancelled);
  }
  {
    FileReadWatch watch(dir / "args.txt");
    std::jthread canceller([&] { watch.cancel(); });
    EXPECT_EQ(watch.wait_until(after(std::chrono::seconds(60))), Outcome::Cancelled);
  }
  {
    FileReadWatch missing(dir / "missing.txt");
    EXPECT_EQ(missing.wait_until(after(milliseconds(100))), Outcome::TimedOut);
    missing.cancel();
    EXPECT_EQ(missing.wait_until(after(std::chrono::seconds(60))), Outcome::Cancelled);
  }
}

}  // namespace
}  // namespace zelvik::platform

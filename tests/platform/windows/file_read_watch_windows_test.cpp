#include <gtest/gtest.h>

#include "platform/file_read_watch.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik::platform {
namespace {

// Windows tells of no reads: a program that reads the file through and
// closes it leaves the watch waiting for its deadline (the argument file is
// then removed at the end of its lifetime), unlike Linux's Read. Its removal
// afterwards is still seen.
TEST(WindowsFileReadWatch, AReadIsNotToldButTheRemovalAfterItIs) {
  test::TempDir dir;
  const auto file = dir / "args.txt";
  test::write_file(file, "-Xmx2G\n");
  FileReadWatch watch(file);
  EXPECT_EQ(test::read_file(file), "-Xmx2G\n");
  EXPECT_EQ(watch.wait_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(300)),
            FileReadWatch::Outcome::TimedOut);
  std::filesystem::remove(file);
  EXPECT_EQ(watch.wait_until(std::chrono::steady_clock::now() + std::chrono::seconds(60)),
            FileReadWatch::Outcome::Gone);
}

}  // namespace
}  // namespace zelvik::platform

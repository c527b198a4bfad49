#include <gtest/gtest.h>

#include "engine/online/update/replace_launcher.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

// The new launcher is on the disk before it takes the player's path: the
// real copy asks the system to write the file through, and passes on its
// refusal (here, of a handle that is no open file) instead of reporting a
// copy that a power cut could still lose.
TEST(ExecutableCopy, TheRealCopyWritesTheFileThroughToTheDisk) {
  const auto seams = ExecutableCopySeams::real();
  EXPECT_TRUE(seams.sync(platform::FileHandle())) << "the system's refusal";

  test::TempDir dir;
  test::write_file(dir / "zelvik-launcher", "new launcher");
  auto from = platform::FileHandle::open_read(dir / "zelvik-launcher").value();
  EXPECT_FALSE(copy_executable(from, dir / "copy", seams));
  EXPECT_EQ(test::read_file(dir / "copy"), "new launcher");
}

}  // namespace
}  // namespace zelvik

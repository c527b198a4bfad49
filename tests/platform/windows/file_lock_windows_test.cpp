#include <gtest/gtest.h>

#include "base/utf8_path.hpp"
#include "platform/file_lock.hpp"
#include "support/files/temp_dir.hpp"
#include "support/process/spawned_process.hpp"

namespace zelvik {
namespace {

using platform::FileLock;

// Whether this process could take the lock now (and let it go again at once).
bool free_here(const std::filesystem::path& file) {
  auto lock = FileLock::try_lock(file);
  EXPECT_TRUE(lock) << lock.error().message();
  return lock && lock->has_value();
}

// The lock on Windows is LockFileEx's on a handle of the holder's own: another
// process that holds it keeps everyone else out, another handle in the same
// process is refused too, and the system takes it back when the holder's
// process is ended outright. The file's own bytes stay readable and writable
// meanwhile (a Windows lock keeps others from the bytes it covers).
TEST(WindowsFileLock, OneHolderAtATimeUntilTheHoldingProcessIsKilled) {
  test::TempDir dir;
  const auto file = dir / "holder.lock";
  test::write_file(file, "kept");
  {
    auto held = FileLock::try_lock(file);
    ASSERT_TRUE(held && *held);
    EXPECT_FALSE(free_here(file)) << "a second holder in the same process";
  }
  EXPECT_TRUE(free_here(file)) << "given back when the holder goes";

  auto other = std::make_unique<test::SpawnedProcess>(
      std::vector<std::string>{ZELVIK_TEST_CHILD, "lock", path_utf8(file)});
  ASSERT_EQ(other->read_line(), "locked");
  EXPECT_FALSE(free_here(file)) << "held by another process";
  EXPECT_EQ(test::read_file(file), "kept");
  test::write_file(file, "written while held");
  {
    test::SpawnedProcess second({ZELVIK_TEST_CHILD, "lock", path_utf8(file)});
    EXPECT_EQ(second.read_line(), "refused");
  }

  const test::ProcessWatch watch(other->pid());
  other.reset();  // TerminateProcess: nothing runs in it on its way out
  ASSERT_TRUE(watch.wait_ended());
  EXPECT_TRUE(free_here(file)) << "nothing stale left by a killed holder";
  EXPECT_EQ(test::read_file(file), "written while held");
}

}  // namespace
}  // namespace zelvik

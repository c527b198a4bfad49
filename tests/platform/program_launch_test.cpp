#include "platform/program_launch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

// The new launcher after a self-update: its own session, its folder as the
// working folder, the arguments as given, none of our descriptors.
TEST(SpawnDetached, OwnSessionFolderArgumentsAndNoInheritedDescriptors) {
  test::TempDir dir;
  const auto fifo = dir / "report";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int leaked = ::open("/dev/null", O_RDONLY);  // no close-on-exec on purpose
  ASSERT_GE(leaked, 3);
  const std::string script =
      "read -r _ _ _ _ _ sid _ < /proc/$$/stat; "
      "if [ -e /proc/$$/fd/" + std::to_string(leaked) + " ]; then fd=open; else fd=closed; fi; "
      "printf '%s %s %s %s|%s|%s\\n' \"$$\" \"$sid\" \"$fd\" \"$PWD\" \"$1\" \"$2\" > \"$0\"";
  const auto pid = platform::spawn_detached("/bin/sh", {"-c", script, fifo.string(), "--zelvik-updated", "1 0"},
                                            dir.path());
  ::close(leaked);
  ASSERT_TRUE(pid) << pid.error().message();
  const auto report = test::read_file(fifo);  // blocks until the child writes
  EXPECT_EQ(report, fmt::format("{} {} closed {}|--zelvik-updated|1 0\n", *pid, *pid, dir.path().string()));
}

TEST(SpawnDetached, AMissingProgramIsAnError) {
  test::TempDir dir;
  const auto pid = platform::spawn_detached(dir / "missing", {}, dir.path());
  ASSERT_FALSE(pid);
  EXPECT_EQ(pid.error(), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace zelvik

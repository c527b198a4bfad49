#include "platform/process_group.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/files/temp_dir.hpp"
#include "support/process/spawned_process.hpp"

namespace zelvik::platform {
namespace {

using test::ProcessWatch;
using test::SpawnedProcess;
using test::TempDir;

TEST(ProcessGroupLeader, ReportsExitCodesWithSignalDeathsAs128PlusTheSignal) {
  struct Case {
    const char* script;
    int code;
  };
  const Case cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -ABRT $$", 134}, {"kill -9 $$", 137}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    SpawnedProcess child({"/bin/sh", "-c", c.script});
    auto leader = ProcessGroupLeader::adopt(child.pid());
    ASSERT_TRUE(leader.has_value());
    const auto code = (*leader)->wait();
    child.reaped();
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, c.code);
    EXPECT_EQ((*leader)->try_wait().value(), std::optional<int>(c.code)) << "the code is kept once reaped";
  }
}

TEST(ProcessGroupLeader, KillsTheWholeGroupWhileTheLeaderIsUnreaped) {
  // The shell starts two children in its group and tells their ids.
  SpawnedProcess shell({"/bin/sh", "-c", "sleep 300 & echo $!; sleep 300 & echo $!; wait"});
  const ProcessWatch first(std::stoi(shell.read_line()));
  const ProcessWatch second(std::stoi(shell.read_line()));
  auto leader = ProcessGroupLeader::adopt(shell.pid());
  ASSERT_TRUE(leader.has_value());
  EXPECT_EQ((*leader)->try_wait().value(), std::optional<int>()) << "still running";

  EXPECT_EQ((*leader)->kill_group(), true);
  EXPECT_TRUE(first.wait_ended());
  EXPECT_TRUE(second.wait_ended());
  EXPECT_EQ((*leader)->wait(), 128 + 9);
  shell.reaped();
}

TEST(ProcessGroupLeader, SignalsNothingOnceTheLeaderIsReaped) {
  // The shell ends and leaves a child behind in its group: the group still
  // exists, but its id is no longer held by a process of ours. The child
  // answers once it is let go, which a killed one never would.
  TempDir dir;
  const auto gate = dir / "gate";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  SpawnedProcess shell({"/bin/sh", "-c", "(read x < \"$0\"; echo alive) & echo $!", gate.string()});
  const ProcessWatch left_behind(std::stoi(shell.read_line()));
  auto leader = ProcessGroupLeader::adopt(shell.pid());
  ASSERT_TRUE(leader.has_value());
  EXPECT_EQ((*leader)->wait(), 0);
  shell.reaped();

  EXPECT_EQ((*leader)->kill_group(), false);
  test::write_file(gate, "go\n");
  EXPECT_EQ(shell.read_line(), "alive");
  EXPECT_TRUE(left_behind.wait_ended());
}

TEST(ProcessGroupLeader, CannotAdoptAProcessThatIsNotThere) {
  EXPECT_FALSE(ProcessGroupLeader::adopt(-1).has_value());
}

}  // namespace
}  // namespace zelvik::platform

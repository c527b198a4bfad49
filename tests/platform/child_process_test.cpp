/*
 * Starts real shell scripts as child processes and checks their output, exit codes and lifetime.
 * Most tests go through start_sh, which pipes both output streams, and then let run_to_end collect
 * the output under a time limit. Where a process must be shown to die, a ProcessWatch is attached
 * while it is still running, and the child or its group is ended afterwards.
 */
#include "platform/child_process.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/files/temp_dir.hpp"
#include "support/process/spawned_process.hpp"

namespace zelvik::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

ChildProcess start_sh(const std::string& script, bool group = false) {
  auto child = ChildProcess::spawn({.program = "/bin/sh",
                                    .arguments = {"-c", script},
                                    .out = ChildOutput::pipe,
                                    .err = ChildOutput::pipe,
                                    .own_process_group = group});
  EXPECT_TRUE(child.has_value());
  return std::move(*child);
}

TEST(ChildProcess, CapturesBothStreamsWithStandardInputEmpty) {
  // `cat` ends at once on /dev/null; a terminal or an inherited pipe would hang it.
  auto child = start_sh("cat; echo out; echo err >&2; exit 3");
  auto ended = run_to_end(child, 30s);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->out, "out\n");
  EXPECT_EQ(ended->err, "err\n");
  EXPECT_EQ(ended->exit_code, 3);
}

TEST(ChildProcess, ASignalDeathIs128PlusTheSignal) {
  // The shell sends itself SIGABRT, number 6, so the code is 134. Asking again after the wait must
  // give the same code, although the system hands out an exit status once.
  auto child = start_sh("kill -ABRT $$");
  EXPECT_EQ(child.wait(), 128 + 6);
  EXPECT_EQ(child.try_wait(), 128 + 6);
}

TEST(ChildProcess, DiscardedStreamsHaveNoPipe) {
  // Neither stream is named in the options, so this also pins down that discarding is the default.
  auto child = ChildProcess::spawn({.program = "/bin/sh", .arguments = {"-c", "echo lost; echo lost >&2"}});
  ASSERT_TRUE(child.has_value());
  EXPECT_EQ(child->output_fd(ChildStream::out), -1);
  EXPECT_EQ(child->output_fd(ChildStream::err), -1);
  auto ended = run_to_end(*child, 30s);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->out, "");
  EXPECT_EQ(ended->exit_code, 0);
}

TEST(ChildProcess, AMissingOrNonExecutableProgramDoesNotStart) {
  test::TempDir dir;
  test::write_file(dir / "plain", "#!/bin/sh\n");
  for (const fs::path& program : {dir / "missing", dir / "plain", dir.path()}) {
    auto child = ChildProcess::spawn({.program = program});
    EXPECT_FALSE(child.has_value()) << program;
  }
}

// The first line the child writes to its standard output.
std::string first_line(ChildProcess& child) {
  // Reads one byte at a time so that nothing after the newline is taken from the pipe; a later
  // run_to_end still gets the rest. The end of the stream or a read error also ends the line.
  std::string line;
  char c = 0;
  while (::read(child.output_fd(ChildStream::out), &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// The script prints the process id of its background sleep and then waits, so it cannot end by
// itself within the limit. The id is read first, so that the watch is in place before the kill.
TEST(ChildProcess, TheTimeLimitKillsTheWholeGroup) {
  auto child = start_sh("sleep 1000 & echo $!; wait", true);
  const test::ProcessWatch grandchild(std::stoi(first_line(child)));
  const auto started = std::chrono::steady_clock::now();
  auto ended = run_to_end(child, 300ms);
  ASSERT_FALSE(ended.has_value());
  EXPECT_EQ(ended.error(), std::errc::timed_out);
  // A generous bound for a slow machine, yet far below the 1000 s that the sleep would take.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  EXPECT_EQ(child.try_wait(), 128 + 9);
  // The grandchild, started by the script, dies with it.
  EXPECT_TRUE(grandchild.wait_ended());
}

TEST(ChildProcess, ADescendantHoldingThePipeDoesNotHoldTheAnswer) {
  // The child ends at once, but the background sleep keeps its stderr open.
  auto child = start_sh("sleep 1000 & echo $!; echo done >&2", true);
  // The sleep inherited the pipes, so waiting for them to close would use up the 60 s and fail.
  // The answer must come once the child itself has ended.
  auto ended = run_to_end(child, 60s);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->err, "done\n");
  EXPECT_EQ(ended->exit_code, 0);
  // Its group is no longer ours to signal: end the sleep by its own handle.
  test::ProcessWatch(std::stoi(ended->out)).kill();
}

// The group is shared: dropping the child object while another owner holds the group must not kill
// the process. An empty try_wait means still running, and a child started without its own group
// has none to hand on.
TEST(ChildProcess, AGroupHandedOnOutlivesItsObject) {
  std::shared_ptr<ProcessGroupLeader> group;
  {
    auto child = start_sh("sleep 1000", true);
    group = child.group();
  }
  EXPECT_EQ(group->try_wait().value(), std::nullopt) << "still running";
  EXPECT_EQ(group->kill_group(), true);
  EXPECT_EQ(group->wait(), 128 + 9);
  EXPECT_EQ(start_sh("exit 0").group(), nullptr);
}

TEST(ChildProcess, ADroppedRunningChildIsKilledAndReaped) {
  std::optional<test::ProcessWatch> watch;
  {
    auto child = start_sh("sleep 1000");
    watch.emplace(static_cast<pid_t>(child.id()));
  }
  // Asks for the state at once, without waiting: the destructor itself must have seen the child's
  // end.
  EXPECT_TRUE(watch->ended()) << "reaped on the way out";
}

// The argument after the script becomes $0, and the other four are "$@". printf repeats its format
// for each, so the empty last argument adds a lone bar and the output ends in two.
TEST(ChildProcess, ArgumentsReachTheProgramAsTheyAre) {
  auto child =
      ChildProcess::spawn({.program = "/bin/sh",
                           .arguments = {"-c", "printf '%s|' \"$@\"", "sh", "a b", "$HOME", "'q';x", ""},
                           .out = ChildOutput::pipe});
  ASSERT_TRUE(child.has_value());
  auto ended = run_to_end(*child, 30s);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->out, "a b|$HOME|'q';x||");
}

}  // namespace
}  // namespace zelvik::platform

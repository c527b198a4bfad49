/*
 * Starts a helper program through ChildProcess and checks what reaches it and how it ends. The
 * helper's first argument picks what it does, such as echoing its arguments, printing a variable
 * or sleeping, so a test judges the launch by the helper's output and exit code. Tests that need
 * only the result go through run(); those that stop a child or let it time out spawn it themselves
 * and keep the handle.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8_path.hpp"
#include "platform/child_process.hpp"
#include "platform/process_info.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik::platform {
namespace {

const std::filesystem::path kChild = utf8_path(ZELVIK_TEST_CHILD);

// Program, arguments and output are overwritten here; the environment and folder stay as the
// caller set them. A failed start or an overrun of 60 seconds is recorded as a test failure and
// gives a default result, so the caller's own checks still run.
ChildResult run(const std::vector<std::string>& arguments, ChildSpec spec = {}) {
  spec.program = kChild;
  spec.arguments = arguments;
  spec.out = ChildOutput::pipe;
  auto child = ChildProcess::spawn(spec);
  EXPECT_TRUE(child.has_value()) << child.error().message();
  if (!child) return {};
  auto result = run_to_end(*child, std::chrono::seconds(60));
  EXPECT_TRUE(result.has_value());
  return result.value_or(ChildResult{});
}

// One line of a piped output, read as it comes.
std::string read_line(FileHandle& out) {
  // Reading byte by byte leaves whatever follows the line feed in the pipe for the next call. The
  // end of the output or a read error also ends the line, possibly with nothing in it.
  std::string line;
  char c = 0;
  while (out.read(std::span(&c, 1)).value_or(0) == 1 && c != '\n') line += c;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

TEST(WindowsChildProcess, EveryArgumentArrivesAsItWasGiven) {
  // The command line is one string on Windows: quotes, backslashes before
  // quotes and at the end, white space and empty arguments must survive it.
  const std::vector<std::string> arguments = {
      "plain", "two words", "", "say \"hi\"", "C:\\path\\", "C:\\path with space\\", "a\\\\\"b", "\t",
      "-Dfile.encoding=UTF-8", "Зельвик", "😀 emoji", "%PATH%", "a&b|c>d"};
  std::vector<std::string> with_mode = {"args"};
  with_mode.insert(with_mode.end(), arguments.begin(), arguments.end());
  const auto result = run(with_mode);
  EXPECT_EQ(result.exit_code, 0);
  // The helper prints one line per argument, so an argument that was split, joined or dropped
  // changes the lines; the empty one must show as a blank line.
  std::string expected;
  for (const auto& argument : arguments) expected += argument + "\n";
  EXPECT_EQ(result.out, expected);
}

TEST(WindowsChildProcess, ExitCodesEnvironmentAndFolderReachTheChild) {
  EXPECT_EQ(run({"exit", "3"}).exit_code, 3);
  EXPECT_EQ(run({"exit", "0"}).exit_code, 0);

  ChildSpec spec;
  spec.environment = std::vector<std::string>{"ZELVIK_GREETING=Привет 😀", "SystemRoot=C:\\windows"};
  EXPECT_EQ(run({"env", "ZELVIK_GREETING"}, spec).out, "Привет 😀\n");

  test::TempDir dir;
  const auto folder = dir / utf8_path("Папка 😀");
  std::filesystem::create_directories(folder);
  // Drops the environment set above, so this run differs from a default one only in its folder.
  spec = {};
  spec.working_directory = folder;
  EXPECT_EQ(run({"cwd"}, spec).out, path_utf8(folder) + "\n");
}

TEST(WindowsChildProcess, AStopEndsTheWholeTreeInItsJob) {
  ChildSpec spec;
  spec.program = kChild;
  spec.arguments = {"tree", "2"};
  spec.out = ChildOutput::pipe;
  spec.own_process_group = true;
  auto child = ChildProcess::spawn(spec);
  ASSERT_TRUE(child.has_value()) << child.error().message();
  auto out = child->take_output(ChildStream::out);
  // Both ids are read before the stop, which proves that both grandchildren have been started by
  // then.
  const auto first = static_cast<uint32_t>(std::stoul(read_line(out)));
  const auto second = static_cast<uint32_t>(std::stoul(read_line(out)));
  EXPECT_FALSE(wait_for_process_end(first, std::chrono::milliseconds(0))) << "the grandchild runs";
  EXPECT_EQ(child->try_wait(), std::nullopt);

  child->kill();
  EXPECT_EQ(child->wait(), 1) << "the code taskkill /F gives";
  EXPECT_TRUE(wait_for_process_end(first, std::chrono::seconds(30)));
  EXPECT_TRUE(wait_for_process_end(second, std::chrono::seconds(30)));
  EXPECT_EQ(child->group()->kill_group(), false) << "nothing is ended twice";
}

TEST(WindowsChildProcess, ATimeLimitEndsAChildThatDoesNotEnd) {
  ChildSpec spec;
  spec.program = kChild;
  spec.arguments = {"sleep"};
  spec.own_process_group = true;
  auto child = ChildProcess::spawn(spec);
  ASSERT_TRUE(child.has_value());
  // The helper in this mode sleeps without end, so only the limit can finish the run.
  const auto result = run_to_end(*child, std::chrono::milliseconds(200));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), std::errc::timed_out);
  // An exit code is already there: the time limit ended the child and did not merely give up
  // waiting.
  EXPECT_TRUE(child->try_wait().has_value());
}

TEST(WindowsChildProcess, AMissingProgramIsTheSystemsError) {
  ChildSpec spec;
  spec.program = utf8_path("C:\\no\\such\\program.exe");
  const auto child = ChildProcess::spawn(spec);
  ASSERT_FALSE(child.has_value());
  EXPECT_EQ(child.error(), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace zelvik::platform

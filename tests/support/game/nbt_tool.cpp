/*
 * Runs a Node script as a child process, collects its standard output through a pipe and checks
 * the JSON it prints for a server list. The order matters: the parent closes its write end, reads
 * to the end of the output and only then reaps the child.
 */
#include "support/game/nbt_tool.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace zelvik::test {

const std::filesystem::path& nbt_tool_dir() {
  static const std::filesystem::path dir = ZELVIK_NBT_READER_DIR;
  return dir;
}

NodeRun run_nbt_tool(std::vector<std::string> args) {
  args.insert(args.begin(), {"node", (nbt_tool_dir() / "nbt_tool.mjs").string()});
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so they are taken after the insert, which may move
  // them, and args must stay unchanged until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "node", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  NodeRun run;
  char buffer[4096];
  // Read before waiting: a child with more output than the pipe holds would block and never exit.
  // An interrupted read is tried again; another error ends the reading with what came so far.
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    run.out.append(buffer, static_cast<size_t>(n));
  }
  ::close(pipe_fds[0]);
  // No child started, so there is none to reap; exit_code keeps its -1.
  if (spawned != 0) return run;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A death by signal is reported as a shell does it: signal 9 gives 137.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

nlohmann::json read_servers_independently(const std::filesystem::path& file) {
  auto run = run_nbt_tool({"read", file.string()});
  EXPECT_EQ(run.exit_code, 0) << "prismarine-nbt could not read " << file;
  // The false turns parse exceptions off, so broken output gives a discarded value, answered with
  // a JSON null below.
  auto parsed = nlohmann::json::parse(run.out, nullptr, false);
  if (parsed.is_discarded()) return nullptr;
  EXPECT_EQ(parsed["type"], "compound");
  EXPECT_EQ(parsed["name"], "");
  const auto& list = parsed["value"]["servers"];
  EXPECT_EQ(list["type"], "list");
  EXPECT_EQ(list["value"]["type"], "compound");
  return list["value"]["value"];
}

}  // namespace zelvik::test

// Checks servers.dat against an NBT implementation that is not ours: the npm
// package prismarine-nbt reads what we write and writes what we read.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/game/profiles/profile_dir.hpp"
#include "engine/game/worlds/servers_dat.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace zelvik {
namespace {

using nlohmann::json;
using test::IsolatedHome;
using test::read_file;

const std::filesystem::path kToolDir = ZELVIK_NBT_READER_DIR;

struct NodeRun {
  int exit_code = -1;
  std::string out;
};

// Runs `node nbt_tool.mjs ARGS...` without a shell and collects its output.
NodeRun run_nbt_tool(std::vector<std::string> args) {
  args.insert(args.begin(), {"node", (kToolDir / "nbt_tool.mjs").string()});
  std::vector<char*> argv;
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
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    run.out.append(buffer, static_cast<size_t>(n));
  }
  ::close(pipe_fds[0]);
  if (spawned != 0) return run;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

json text(std::string_view value) { return {{"type", "string"}, {"value", value}}; }
json byte(int value) { return {{"type", "byte"}, {"value", value}}; }

class ServersDatIndependentReader : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::is_directory(kToolDir / "node_modules" / "prismarine-nbt"))
        << "prismarine-nbt is not installed: run scripts/setup";
    std::filesystem::create_directories(file().parent_path());
  }
  std::filesystem::path file() const { return profile_dir("zelvik-rp") / "servers.dat"; }

  void write_with_prismarine(const json& entries) {
    auto run = run_nbt_tool({"write", file().string(), entries.dump()});
    ASSERT_EQ(run.exit_code, 0) << "prismarine-nbt could not write the file";
  }
  // The "servers" entries as prismarine-nbt reads our file.
  json read_with_prismarine() {
    auto run = run_nbt_tool({"read", file().string()});
    EXPECT_EQ(run.exit_code, 0) << "prismarine-nbt could not read our file";
    auto parsed = json::parse(run.out, nullptr, false);
    if (parsed.is_discarded()) return nullptr;
    EXPECT_EQ(parsed["type"], "compound");
    EXPECT_EQ(parsed["name"], "");
    const auto& list = parsed["value"]["servers"];
    EXPECT_EQ(list["type"], "list");
    EXPECT_EQ(list["value"]["type"], "compound");
    return list["value"]["value"];
  }

  IsolatedHome home_;
};

TEST_F(ServersDatIndependentReader, EachSideReadsWhatTheOtherWrote) {
  const json mine = {{"name", text("Мой сервер")},
                     {"ip", text("mc.example.org:25566")},
                     {"icon", text("iVBORw0KGgoAAAANSUhEUg==")},
                     {"acceptTextures", byte(1)}};
  const json old_by_name = {{"ip", text("old.zelvik.ru")}, {"name", text("Зельвик РП")}, {"hidden", byte(0)}};
  const json old_by_address = {
      {"name", text("Старое имя")},
      {"ip", text("play.zelvik.ru")},
      {"preventsChatReports", byte(1)},
      {"meta",
       {{"type", "compound"},
        {"value",
         {{"ports", {{"type", "list"}, {"value", {{"type", "int"}, {"value", {25565, 25566}}}}}}}}}}};
  write_with_prismarine(json::array({mine, old_by_address, old_by_name}));

  const auto read = parse_servers_dat(read_file(file()));
  EXPECT_TRUE(read.understood_whole);
  ASSERT_EQ(read.entries.size(), 3u);
  EXPECT_EQ(read.entries[0].name, "Мой сервер");
  EXPECT_EQ(read.entries[0].ip, "mc.example.org:25566");
  EXPECT_EQ(read.entries[1].ip, "play.zelvik.ru");
  EXPECT_EQ(read.entries[2].name, "Зельвик РП");

  ASSERT_TRUE(ensure_server_entry("zelvik-rp", "Зельвик РП", "play.zelvik.ru"));

  json expected_first = old_by_address;
  expected_first["name"] = text("Зельвик РП");
  EXPECT_EQ(read_with_prismarine(), json::array({expected_first, mine}));
}

TEST_F(ServersDatIndependentReader, AnEmptyListFromAnotherWriterIsFilled) {
  write_with_prismarine(json::array());
  ASSERT_TRUE(parse_servers_dat(read_file(file())).understood_whole);

  ASSERT_TRUE(ensure_server_entry("zelvik-rp", "Зельвик РП", "play.zelvik.ru"));
  const json expected = {{"name", text("Зельвик РП")}, {"ip", text("play.zelvik.ru")}};
  EXPECT_EQ(read_with_prismarine(), json::array({expected}));
}

}  // namespace
}  // namespace zelvik

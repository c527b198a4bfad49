// Checks servers.dat against an NBT implementation that is not ours: the npm
// package prismarine-nbt reads what we write and writes what we read.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/game/profiles/profile_dir.hpp"
#include "engine/game/worlds/servers_dat.hpp"
#include "support/files/temp_dir.hpp"
#include "support/game/nbt_tool.hpp"

namespace zelvik {
namespace {

using nlohmann::json;
using test::IsolatedHome;
using test::read_file;

// The type and value pair is how prismarine-nbt describes a tag in JSON. Comparing in this form
// checks the tag types too, not only the texts.
json text(std::string_view value) { return {{"type", "string"}, {"value", value}}; }
json byte(int value) { return {{"type", "byte"}, {"value", value}}; }

// Gives each test its own home and a servers.dat path inside it. Tests write through the npm tool,
// let our code read or change the file, then read it back through the tool, so an error shared by
// our reader and writer cannot hide.
class ServersDatIndependentReader : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a missing package shows up as
    // this message alone.
    ASSERT_TRUE(std::filesystem::is_directory(test::nbt_tool_dir() / "node_modules" / "prismarine-nbt"))
        << "prismarine-nbt is not installed: run scripts/setup";
    std::filesystem::create_directories(file().parent_path());
  }
  std::filesystem::path file() const { return profile_dir("zelvik-rp") / "servers.dat"; }

  void write_with_prismarine(const json& entries) {
    auto run = test::run_nbt_tool({"write", file().string(), entries.dump()});
    ASSERT_EQ(run.exit_code, 0) << "prismarine-nbt could not write the file";
  }
  // The "servers" entries as prismarine-nbt reads our file.
  json read_with_prismarine() { return test::read_servers_independently(file()); }

  // Built before SetUp runs, so the folder created there already belongs to the temporary home.
  IsolatedHome home_;
};

TEST_F(ServersDatIndependentReader, EachSideReadsWhatTheOtherWrote) {
  const json mine = {{"name", text("Мой сервер")},
                     {"ip", text("mc.example.org:25566")},
                     {"icon", text("iVBORw0KGgoAAAANSUhEUg==")},
                     {"acceptTextures", byte(1)}};
  const json old_by_name = {{"ip", text("old.zelvik.ru")}, {"name", text("Зельвик РП")}, {"hidden", byte(0)}};
  // Matches by address and carries a flag and a nested compound with a list of numbers, tags the
  // server entry has no field for. They must survive our rewrite.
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

  // The address match stands before the name match in the file, so it is the one kept: it takes
  // the new name, moves to the front and keeps its other tags. old_by_name is dropped and mine
  // follows unchanged. The order of keys does not matter, as json objects compare by content.
  json expected_first = old_by_address;
  expected_first["name"] = text("Зельвик РП");
  EXPECT_EQ(read_with_prismarine(), json::array({expected_first, mine}));
}

// The list's header comes from a foreign writer here; it has to count as understood, or
// ensure_server_entry would leave the file alone.
TEST_F(ServersDatIndependentReader, AnEmptyListFromAnotherWriterIsFilled) {
  write_with_prismarine(json::array());
  ASSERT_TRUE(parse_servers_dat(read_file(file())).understood_whole);

  ASSERT_TRUE(ensure_server_entry("zelvik-rp", "Зельвик РП", "play.zelvik.ru"));
  const json expected = {{"name", text("Зельвик РП")}, {"ip", text("play.zelvik.ru")}};
  EXPECT_EQ(read_with_prismarine(), json::array({expected}));
}

}  // namespace
}  // namespace zelvik

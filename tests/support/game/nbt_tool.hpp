#pragma once
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zelvik::test {

// An NBT reader and writer that is not ours (the npm package prismarine-nbt,
// through tests/engine/game/worlds/nbt-reader/nbt_tool.mjs, installed by
// scripts/setup), to check servers.dat from the outside.
const std::filesystem::path& nbt_tool_dir();

struct NodeRun {
  int exit_code = -1;
  std::string out;
};

// Runs `node nbt_tool.mjs ARGS...` without a shell and collects its output.
NodeRun run_nbt_tool(std::vector<std::string> args);

// The "servers" entries of the file as prismarine-nbt reads it, in its typed
// form ({"name": {"type": "string", "value": …}, …}); failures are recorded.
nlohmann::json read_servers_independently(const std::filesystem::path& file);

}  // namespace zelvik::test

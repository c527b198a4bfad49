// Checks the test peer, and so our reading of Discord's local protocol,
// against a Discord client that is not ours: the npm package @xhayper/discord-rpc
// connects, shakes hands and sets an activity.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/online/discord/discord_rpc.hpp"
#include "engine/online/discord/presence_activity.hpp"
#include "support/files/temp_dir.hpp"
#include "support/process/spawned_process.hpp"
#include "support/services/fake_discord_peer.hpp"

namespace zelvik {
namespace {

using json = nlohmann::json;
const std::filesystem::path kClientDir = ZELVIK_DISCORD_CLIENT_DIR;

TEST(IndependentDiscordClient, SpeaksTheProtocolOurClientSpeaks) {
  ASSERT_TRUE(std::filesystem::is_directory(kClientDir / "node_modules" / "@xhayper" / "discord-rpc"))
      << "@xhayper/discord-rpc is not installed: run scripts/setup";
  test::TempDir runtime;
  test::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path().string());
  test::FakeDiscordPeer peer(runtime / "discord-ipc-0");

  test::SpawnedProcess node({"/usr/bin/env", "node", (kClientDir / "discord_client.mjs").string(), "1234"});
  const auto printed = json::parse(node.read_line(), nullptr, false);
  ASSERT_TRUE(printed.is_object()) << "the client did not finish";
  EXPECT_EQ(printed["user"]["username"], "test");

  const auto frames = peer.received();
  ASSERT_GE(frames.size(), 2u);
  // The same handshake as ours.
  EXPECT_EQ(frames[0].opcode, 0u);
  EXPECT_EQ(frames[0].payload, json({{"v", 1}, {"client_id", "1234"}}));
  // The same command, with the activity in the form ours builds.
  const auto& command = frames[1].payload;
  EXPECT_EQ(frames[1].opcode, 1u);
  EXPECT_EQ(command["cmd"], "SET_ACTIVITY");
  EXPECT_TRUE(command["nonce"].is_string());
  EXPECT_TRUE(command["args"]["pid"].is_number_unsigned());
  PresenceConfig config = read_presence_config(json::object());
  config.large_text = "zelvikrp.ru";
  const json ours = build_activity(config, {true, 1700000000, "На сервере", 3, 50});
  const json& theirs = command["args"]["activity"];
  for (const char* key : {"details", "state", "timestamps", "assets", "party"}) {
    EXPECT_EQ(theirs[key], ours[key]) << key;
  }
}

}  // namespace
}  // namespace zelvik

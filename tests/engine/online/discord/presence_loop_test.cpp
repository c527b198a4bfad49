#include "engine/online/discord/presence_loop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/utf8_path.hpp"
#include "engine/core/runtime/running_games.hpp"
#include "engine/online/account/session.hpp"
#include "platform/process_group.hpp"
#include "support/files/temp_dir.hpp"
#include "support/game/sleeping_program.hpp"
#include "support/process/spawned_process.hpp"
#include "support/services/fake_account_server.hpp"
#include "support/services/fake_discord_peer.hpp"

namespace zelvik {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using test::Reply;
namespace paths = test::account_paths;

int64_t unix_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Thrown out of the pause to end a loop whose next pass would hand over nothing.
struct EndOfTest {};

// The loop's passes, let through one at a time: a counting semaphore on a mutex
// and a condition variable (MinGW's std::counting_semaphore can lose wake-ups).
class Passes {
 public:
  void allow() {
    {
      std::lock_guard lock(mutex_);
      ++allowed_;
    }
    changed_.notify_one();
  }
  void take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return allowed_ > 0; });
    --allowed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int allowed_ = 0;
};

// The loop with its real seams, its updates passing through the test on their
// way to a Discord thread (with its real seams) and a fake Discord in a
// private runtime folder (on Windows on the machine's pipe, one test at a
// time). Each pass after the first waits for the test.
class RealPresence : public ::testing::Test {
 protected:
  test::IsolatedHome home;
  test::TempDir runtime;
  test::ScopedEnv xdg{"XDG_RUNTIME_DIR", runtime.path().string()};
  test::FakeAccountServer server;
#ifdef _WIN32
  test::FakeDiscordPeer peer{utf8_path("\\\\.\\pipe\\discord-ipc-0")};
#else
  test::FakeDiscordPeer peer{runtime / "discord-ipc-0"};
#endif
  Passes next_pass;
  std::atomic<bool> ending{false};
  std::optional<PresenceReceiver> from_loop;
  std::optional<PresenceSender> to_discord;
  std::thread loop;
  std::thread discord;
  int64_t started = unix_seconds();

  void start() {
    auto [loop_end, test_end] = Channel<PresenceUpdate>::make();
    from_loop.emplace(std::move(test_end));
    auto [test_sender, discord_end] = Channel<PresenceUpdate>::make();
    to_discord.emplace(std::move(test_sender));
    discord = std::thread(discord_rpc_thread, std::move(discord_end), DiscordSeams::real());
    PresenceSeams seams = PresenceSeams::real();
    seams.pause = [this] {
      next_pass.take();
      if (ending) throw EndOfTest{};
    };
    loop = std::thread([sender = std::move(loop_end), seams = std::move(seams)]() mutable {
      try {
        presence_loop(std::move(sender), seams);
      } catch (const EndOfTest&) {
      }
    });
  }
  void TearDown() override {
    ending = true;
    next_pass.allow();
    if (loop.joinable()) loop.join();
    to_discord.reset();  // the Discord thread ends and closes its socket
    if (discord.joinable()) discord.join();
  }

  // The next update the loop hands over, passed on to Discord.
  PresenceUpdate relay() {
    std::optional<PresenceUpdate> update;
    EXPECT_EQ(from_loop->receive_for(30s, update), PresenceReceiver::Outcome::Item);
    if (!update) return {};
    EXPECT_TRUE(to_discord->send(*update));
    return *update;
  }
};

TEST_F(RealPresence, FollowsTheGameWithTheServersStatusUntilDiscordStopsReceiving) {
  server.script(paths::kStatus, Reply::json(R"({"players":{"online":3,"max":50},)"
                                            R"("discord":{"appId":" 123456789012345678 ","detailsGame":"Играет"}})"));
  server.script(paths::kPresence, Reply::json(R"({"state":"На спавне","players":{"online":3,"max":50}})"));
  ASSERT_TRUE(save_session("presence-token", {7, "Steve", "u"}));
  test::SpawnedProcess game(test::sleeping_program());
  auto leader = platform::ProcessGroupLeader::adopt(game.pid());
  ASSERT_TRUE(leader);
  register_running_game("zelvik-rp", *leader);
  start();

  const auto playing = relay();
  EXPECT_EQ(playing.app_id, "123456789012345678");
  EXPECT_EQ(playing.activity["details"], "Играет");
  EXPECT_EQ(playing.activity["state"], "На спавне");
  EXPECT_EQ(playing.activity["party"], json({{"id", "zelvikrp"}, {"size", {3, 50}}}));
  const int64_t game_start = playing.activity["timestamps"]["start"].get<int64_t>();
  EXPECT_GE(game_start, started);
  EXPECT_LE(game_start, unix_seconds());

  ASSERT_TRUE(peer.wait_for_frames(2));
  auto frames = peer.received();
  EXPECT_EQ(frames[0].payload, json({{"v", 1}, {"client_id", "123456789012345678"}}));
  EXPECT_EQ(frames[1].payload["args"]["activity"], playing.activity);
  EXPECT_EQ(frames[1].payload["nonce"], "zelvik-1");

  const auto status = server.requests(paths::kStatus);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].method, "GET");
  EXPECT_TRUE(status[0].body.empty());
  EXPECT_EQ(server.bodies(paths::kPresence), std::vector<json>{json({{"accessToken", "presence-token"}})});

  // The game ends: the launcher form, from the launcher's start; no heartbeat.
  unregister_running_game(static_cast<uint32_t>(game.pid()));
  next_pass.allow();
  const auto launcher = relay();
  EXPECT_EQ(launcher.activity["details"], "В лаунчере");
  EXPECT_FALSE(launcher.activity.contains("state"));
  EXPECT_GE(launcher.activity["timestamps"]["start"].get<int64_t>(), started);
  EXPECT_LE(launcher.activity["timestamps"]["start"].get<int64_t>(), game_start);
  ASSERT_TRUE(peer.wait_for_frames(3));
  EXPECT_EQ(peer.received()[2].payload["args"]["activity"], launcher.activity);
  EXPECT_EQ(server.count(paths::kStatus), 1u);
  EXPECT_EQ(server.count(paths::kPresence), 1u);

  // Nobody receives any more: the next change ends the loop.
  from_loop.reset();
  register_running_game("zelvik-rp", *leader);
  next_pass.allow();
  loop.join();
  unregister_running_game(static_cast<uint32_t>(game.pid()));

  to_discord.reset();
  EXPECT_TRUE(peer.wait_for_closed(1));
  discord.join();
}

TEST_F(RealPresence, WithoutASessionOrAServerThePresenceIsOff) {
  server.go_offline();
  test::SpawnedProcess game(test::sleeping_program());
  auto leader = platform::ProcessGroupLeader::adopt(game.pid());
  ASSERT_TRUE(leader);
  register_running_game("zelvik-rp", *leader);
  start();
  const auto update = relay();
  unregister_running_game(static_cast<uint32_t>(game.pid()));
  EXPECT_EQ(update.app_id, "");  // the empty configuration: nothing reaches Discord
  EXPECT_EQ(update.activity["details"], "");
  EXPECT_EQ(server.count(paths::kPresence), 0u);  // no saved session, no heartbeat
  EXPECT_EQ(peer.connections(), 0u);
}

}  // namespace
}  // namespace zelvik

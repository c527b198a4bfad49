// play and verify_files as the page calls them, through the dispatcher, against
// the fake account server, the game vendor's mirror, the Fabric meta server,
// the agent's publisher and the site, with the fixture game on the machine's
// real Java joining a loopback stand-in for the role-play server.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "commands/server_build_fixture.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/core/runtime/running_games.hpp"
#include "engine/game/profiles/profile_dir.hpp"
#include "engine/game/worlds/servers_dat.hpp"
#include "engine/online/modpack/mod_sync.hpp"
#include "support/game/fixture_jars.hpp"
#include "support/game/nbt_tool.hpp"
#include "support/services/agent_publisher.hpp"
#include "support/services/fake_site.hpp"
#include "support/services/game_server_stand_in.hpp"
#include "support/services/loader_meta_server.hpp"
#include "support/services/vendor_mirror.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using test::read_file;
using test::write_file;

class RecordedAnswer : public Responder {
 public:
  void resolve(std::string value_json) override { answers.push_back("resolve " + value_json); }
  void reject(std::string text) override { answers.push_back("reject " + text); }
  std::vector<std::string> answers;
};

// Everything outside the launcher, and the dispatcher with the page's bodies
// (its tasks run when the test says).
struct EndToEnd : test::ServerBuildWorld {
  test::VendorMirror vendor{"1.20.1", {.asset_limit = 6, .client_jar = test::fixture_game_jar_bytes()}};
  test::LoaderMetaServer loaders{{"1.20.1"}};
  test::AgentPublisher publisher;
  test::FakeSite site;
  test::GameServerStandIn role_play_server;
  std::vector<std::function<void()>> tasks;
  Dispatcher dispatcher{[this](std::function<void()> task) { tasks.push_back(std::move(task)); }};

  EndToEnd() {
    register_command_bodies(dispatcher);
    // The Fabric profile starts the fixture game (the vanilla main class of its jar).
    json profile = loaders.profile("fabric", "1.20.1", "0.14.21");
    profile["mainClass"] = "net.minecraft.client.main.Main";
    loaders.set_profile("fabric", "1.20.1", "0.14.21", profile);
    publisher.publish(51, test::fixture_agent_jar_bytes());
    // The agent prefetches the account server's metadata from its base address.
    server.script("/", test::Reply::json(R"({"meta":{"serverName":"Зельвик РП"}})"));
    build["loaderVersion"] = "0.14.21";
    build["server"] = {{"address", fmt::format("  127.0.0.1:{} ", role_play_server.port())}};
    build["mods"] = nlohmann::json::array({serve_mod("a.jar", "a bytes")});
    publish();
    sign_in();
  }
  ~EndToEnd() { (void)stop_game(); }

  // The page's call, run to its answer.
  std::string call(std::string name, json args) {
    auto answer = std::make_shared<RecordedAnswer>();
    EXPECT_TRUE(dispatcher.invoke({std::move(name), std::move(args), answer, &sink}));
    EXPECT_EQ(tasks.size(), 1u);
    auto task = std::move(tasks.back());
    tasks.clear();
    task();
    EXPECT_EQ(answer->answers.size(), 1u);
    return answer->answers.empty() ? "" : answer->answers[0];
  }
  fs::path profile() const { return profile_dir(kServerProfileId); }
  // The stages of the progress in order, each once per run of it.
  std::vector<std::string> stages() const {
    std::vector<std::string> seen;
    for (const auto& line : sink.progress()) {
      std::string stage = line.substr(0, line.find(' '));
      if (seen.empty() || seen.back() != stage) seen.push_back(stage);
    }
    return seen;
  }
};

TEST(PlayEndToEnd, OnePressSignsInInstallsLaunchesAndJoinsTheServer) {
  EndToEnd e;
  write_file(e.profile() / "fixture-game.txt", "connect\nsleep\n");

  EXPECT_EQ(e.call("play", json::object()), "resolve \"started\"");
  const std::string address = fmt::format("127.0.0.1:{}", e.role_play_server.port());
  ASSERT_TRUE(e.role_play_server.wait_for_greetings(1, std::chrono::seconds(60)));
  EXPECT_EQ(e.role_play_server.greetings(), std::vector<std::string>{"hello"});
  // The game says so after its greeting; a line reaches the page only once the launch log has it.
  ASSERT_TRUE(e.sink.wait_until([](const auto& events) {
    return std::any_of(events.begin(), events.end(), [](const auto& event) {
      return event.first == "game-log" && event.second.find("fixture-game: connected") != std::string::npos;
    });
  }));

  const auto progress = e.sink.progress();
  ASSERT_GE(progress.size(), 4u);
  EXPECT_EQ(progress[0], "auth 1.0 Проверяем вход в ZELVIK ID…");
  EXPECT_EQ(progress[1], "manifest 3.0 Получаем сборку сервера…");
  EXPECT_EQ(progress[2], "mods 5.0 Моды: a.jar");
  EXPECT_TRUE(progress.back().starts_with("launch 100")) << progress.back();
  const auto stages = e.stages();
  EXPECT_EQ(stages.front(), "auth");
  EXPECT_EQ(stages.back(), "launch");

  // The game runs with the agent pointed at the account server and the
  // trimmed address to join.
  EXPECT_EQ(list_running_games(), std::vector<std::string>{"zelvik-rp"});
  const std::string log = read_file(e.profile() / "logs/launcher-latest.log");
  EXPECT_NE(log.find("arg=--quickPlayMultiplayer\narg=" + address + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("premain=https://id.zelvikrp.ru"), std::string::npos) << log;
  EXPECT_NE(log.find("fixture-game: connected " + address), std::string::npos) << log;

  const json servers = test::read_servers_independently(e.profile() / kServersDatFile);
  ASSERT_TRUE(servers.is_array());
  ASSERT_FALSE(servers.empty());
  EXPECT_EQ(servers[0]["ip"]["value"], address);
  EXPECT_EQ(servers[0]["name"]["value"], "Зельвик РП");
  EXPECT_FALSE(quick_play_target.get());
  EXPECT_EQ(e.hides.load(), 1);

  ASSERT_TRUE(e.site.wait_for_posts(1));
  const auto posted = e.site.posted_bodies();
  ASSERT_EQ(posted.size(), 1u);
  const json report = json::parse(posted[0]);
  EXPECT_EQ(report["type"], "launch") << posted[0];
  EXPECT_EQ(report["data"]["success"], true) << posted[0];

  // While it runs the file check refuses, and a second press finds nothing to prepare twice.
  EXPECT_EQ(e.call("verify_files", {{"modsOnly", false}}), "reject Закройте игру перед проверкой файлов.");
  EXPECT_EQ(verify_in_progress.load(), 0);
}

// The launcher's end at any stage of a first play (what its end raises, as the
// window's close does) starts no game: each step looks before the next, and
// the downloads under way stop.
TEST(PlayEndToEnd, AnEndAtAnyStageStartsNoGame) {
  for (const char* stage : {"auth", "manifest", "mods", "files", "assets", "launch"}) {
    SCOPED_TRACE(stage);
    EndToEnd e;
    write_file(e.profile() / "fixture-game.txt", "connect\nsleep\n");
    e.sink.on_emit = [stage](std::string_view event, const std::string& payload) {
      if (event != "launch-progress" || json::parse(payload)["stage"] != stage) return;
      quitting_flag = true;
      launch_cancel_flag = true;
    };
    const std::string answer = e.call("play", json::object());
    quitting_flag = false;
    launch_cancel_flag = false;
    EXPECT_TRUE(answer.starts_with("reject ")) << answer;
    const auto stages = e.stages();
    EXPECT_NE(std::ranges::find(stages, stage), stages.end()) << "the end came at this stage";
    const auto progress = e.sink.progress();
    EXPECT_EQ(std::ranges::find(progress, "launch 100.0 Игра запущена"), progress.end());
    EXPECT_TRUE(list_running_games().empty());
    EXPECT_TRUE(e.role_play_server.greetings().empty());
  }
}

TEST(PlayEndToEnd, TheFileCheckRepairsWhatALaunchTrusts) {
  EndToEnd e;
  EXPECT_EQ(e.call("verify_files", {{"modsOnly", false}}), "resolve \"Файлы игры проверены — всё в порядке.\"");
  EXPECT_EQ(e.stages().front(), "manifest");
  EXPECT_EQ(e.sink.progress().back(), "done 100.0 Файлы проверены");

  // Damage one asset object and one library jar keeping their sizes, and
  // give a mod other bytes of its size.
  const fs::path game = game_dir();
  fs::path asset, library;
  for (const auto& entry : fs::recursive_directory_iterator(game / "assets/objects")) {
    if (entry.is_regular_file() && entry.file_size() > 0) {
      asset = entry.path();
      break;
    }
  }
  for (const auto& entry : fs::recursive_directory_iterator(game / "libraries")) {
    if (entry.is_regular_file() && entry.path().extension() == ".jar") {
      library = entry.path();
      break;
    }
  }
  ASSERT_FALSE(asset.empty());
  ASSERT_FALSE(library.empty());
  const std::string asset_bytes = read_file(asset), library_bytes = read_file(library);
  write_file(asset, std::string(asset_bytes.size(), 'x'));
  write_file(library, std::string(library_bytes.size(), 'x'));
  write_file(server_mods_dir() / "a.jar", "b bytes");

  e.sink.clear();
  EXPECT_EQ(e.call("verify_files", {{"modsOnly", false}}), "resolve \"Файлы игры проверены — всё в порядке.\"");
  EXPECT_EQ(read_file(asset), asset_bytes);
  EXPECT_EQ(read_file(library), library_bytes);
  EXPECT_EQ(read_file(server_mods_dir() / "a.jar"), "a bytes");
  EXPECT_EQ(verify_in_progress.load(), 0);
}

}  // namespace
}  // namespace zelvik

// A warm launch of a 1.20.1 game: everything installed by a first launch, the
// loopback servers (the game vendor mirror, the agent publisher, the account
// server) answering at once. Each launch is timed from the call of
// launch_game to the moment the game's process has started, split into the
// installation check, building the arguments (the agent and the account
// server's metadata included) and the spawn. Beside it, `find` looking at
// every file of the same game folder (the work the installation check
// stands for) in the same run, with the ratio.
//
//   bench_launch [--runs N]
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/fs/folders.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/game/launch/launch_game.hpp"
#include "engine/game/profiles/profile_dir.hpp"
#include "support/answers/recording_event_sink.hpp"
#include "support/files/temp_dir.hpp"
#include "support/game/fixture_jars.hpp"
#include "support/services/agent_publisher.hpp"
#include "support/services/vendor_mirror.hpp"

using namespace zelvik;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values.empty() ? 0.0 : values[values.size() / 2];
}

struct Timing {
  double install = 0;
  double arguments = 0;
  double spawn = 0;
  double total = 0;
};

// `find DIR -type f -printf '%s\n'` run to its end, in milliseconds.
double time_find(const fs::path& folder) {
  const std::string command = fmt::format("find '{}' -type f -printf '%s\\n' > /dev/null", folder.string());
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "find failed\n");
  return ms_between(start, Clock::now());
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 15;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--runs") runs = std::stoi(argv[i + 1]);
  }

  test::IsolatedHome home;
  test::VendorMirror mirror("1.20.1", {.client_jar = test::fixture_game_jar_bytes()});
  test::AgentPublisher publisher;
  publisher.publish(51, test::fixture_agent_jar_bytes());
  test::FixtureServer account;
  account.serve("/api/yggdrasil", test::Reply::json(R"({"meta":{"serverName":"Зельвик РП"}})"));
  static auto& sink = *new test::RecordingEventSink;

  LaunchRequest request{.app = &sink,
                        .game_version = "1.20.1",
                        .nick = "Steve",
                        .profile_id = std::string(kServerProfileId),
                        .uuid = "0f6c6f3a-7c4f-4f6f-9e3e-1f2a3b4c5d6e",
                        .access_token = "bench-token",
                        .xuid = "",
                        .account_url = account.url("/api/yggdrasil"),
                        .ram_mb = 1024,
                        .fabric = false,
                        .report_crash = {}};
  fs::create_directories(profile_dir(request.profile_id));
  test::write_file(profile_dir(request.profile_id) / "fixture-game.txt", "exit:0\n");

  Timing current;
  Clock::time_point call;
  Clock::time_point installed;
  LaunchSeams seams = LaunchSeams::real();
  seams.agent = publisher.seams();
  auto install = seams.install;
  seams.install = [&](const GameFolderLock& held, EventSink& app, std::string_view version, std::string_view loader,
                      const std::optional<std::string>& loader_version) {
    const auto start = Clock::now();
    auto result = install(held, app, version, loader, loader_version);
    installed = Clock::now();
    current.install = ms_between(start, installed);
    return result;
  };
  seams.spawn = [&](const platform::ChildSpec& spec) {
    const auto start = Clock::now();
    current.arguments = ms_between(installed, start);
    auto child = platform::ChildProcess::spawn(spec);
    const auto end = Clock::now();
    current.spawn = ms_between(start, end);
    current.total = ms_between(call, end);
    return child;
  };
  // The game's first moments are the game's time, not the launcher's.
  seams.settle = [](platform::ProcessGroupLeader& game, std::chrono::milliseconds) { (void)game.wait(); };

  auto launch_once = [&]() -> bool {
    const size_t exits_before = std::ranges::count_if(sink.events(), [](auto& e) { return e.first == "game-exit"; });
    call = Clock::now();
    auto started = launch_game(request, seams);
    if (!started) {
      std::fprintf(stderr, "launch failed: %s\n", started.error().c_str());
      return false;
    }
    sink.wait_until([&](const auto& events) {
      return static_cast<size_t>(std::ranges::count_if(events, [](auto& e) { return e.first == "game-exit"; })) >
             exits_before;
    });
    return true;
  };

  const auto cold_start = Clock::now();
  if (!launch_once()) return 1;
  std::printf("cold launch (installs everything): %.1f ms\n", ms_between(cold_start, Clock::now()));

  std::vector<double> install_ms, arguments_ms, spawn_ms, total_ms, find_ms;
  for (int i = 0; i < runs; ++i) {
    if (!launch_once()) return 1;
    install_ms.push_back(current.install);
    arguments_ms.push_back(current.arguments);
    spawn_ms.push_back(current.spawn);
    total_ms.push_back(current.total);
    find_ms.push_back(time_find(game_dir()));
  }
  const double find = median(find_ms);
  std::printf("warm launch, median of %d (ms):\n", runs);
  std::printf("  installation check  %8.1f   beside find over the game folder %8.1f  (ratio %.2f)\n",
              median(install_ms), find, find > 0 ? median(install_ms) / find : 0.0);
  std::printf("  argument build      %8.1f\n", median(arguments_ms));
  std::printf("  spawn               %8.1f\n", median(spawn_ms));
  std::printf("  call to game start  %8.1f   (goal: under 150)\n", median(total_ms));
  std::printf("  fastest call to game start %.1f, slowest %.1f\n", *std::ranges::min_element(total_ms),
              *std::ranges::max_element(total_ms));
  return 0;
}

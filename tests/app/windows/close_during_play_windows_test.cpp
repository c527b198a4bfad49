// The player's close during a first play with the Windows program (the tests'
// copy, played over its control channel, on a real window under Wine), at
// every stage, with one request of the stage taken by its server and not
// answered until the close has been asked. The close arrives as the page's
// own close button sends it, and the system destroys the window 4 s later
// (Wine without a window manager takes about 2 s): the launch must end at
// the close, not at the destruction, and start no game meanwhile.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/windows/evening_world.hpp"
#include "base/utf8_path.hpp"
#include "engine/game/profiles/profile_dir.hpp"
#include "engine/online/modpack/mod_sync.hpp"
#include "support/files/temp_dir.hpp"
#include "support/servers/download_helpers.hpp"
#include "support/webview/automated_launcher.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(WindowsClose, AtEveryStageOfAFirstPlayTheCloseEndsTheWorkAtOnceHidesTheWindowAndStartsNoGame) {
  test::EveningWorld evening;
  auto& world = evening.world;
  test::TempDir dir;
  const fs::path settings = dir / "session.json";
  test::AutomationSettings session{world.home.home(), world.home.root() / "data",
                                   test::live_http_test_settings()};
  session.late_destruction_ms = 4000;
  test::write_automation_settings(settings, session);
  const fs::path launch_log = profile_dir(kServerProfileId) / "logs" / "launcher-latest.log";

  // In the order a play reaches them; each start gets past the stages before
  // its own, from what the earlier ones left.
  const struct {
    const char* stage;
    test::FixtureServer& server;
    const char* path;
  } stages[] = {
      {"manifest", world.server.fixture(), "^/zelvik/modpack$"},
      {"mods", world.server.fixture(), "/map\\.jar$"},
      {"files", evening.vendor.server(), "/client\\.jar$"},
      {"assets", evening.vendor.server(), "^/[0-9a-f]{2}/[0-9a-f]{40}$"},
      {"java", evening.java, "\\.tar\\.gz$"},
      {"launch", world.server.fixture(), "^/$"},
  };
  bool signed_in = false;
  for (const auto& s : stages) {
    SCOPED_TRACE(s.stage);
    const std::regex pattern(s.path);
    auto held = s.server.hold(
        [pattern](const test::FixtureRequest& r) { return std::regex_search(r.path, pattern); });
    test::AutomatedLauncher launcher(utf8_path(ZELVIK_AUTOMATION_LAUNCHER), settings);
    ASSERT_TRUE(launcher.ready()) << "the window came up";
    const HWND main = launcher.main_window();
    if (!signed_in) {
      const json answer = launcher.invoke("zelvik_login", {{"login", evening.member.login},
                                                           {"password", evening.member.password},
                                                           {"otp", *evening.member.otp}});
      ASSERT_TRUE(answer.contains("ok")) << answer;
      signed_in = true;
    }

    std::mutex mutex;
    std::optional<json> played;
    Clock::time_point answered;
    std::thread play([&] {
      json answer = launcher.invoke("play", json::object(), 120s);
      std::lock_guard lock(mutex);
      played = std::move(answer);
      answered = Clock::now();
    });
    const bool reached = s.server.wait_for_holding(1, 180s);
    EXPECT_TRUE(reached) << "a request of the stage is held";

    // The page's close button: its call posts the close to the window.
    const auto closed = Clock::now();
    const json asked = launcher.invoke("window:close", json::object(), 30s);
    EXPECT_TRUE(asked.contains("ok")) << asked;
    // The server answers now: a launch that missed the close would go on
    // and start its game before the window's destruction.
    held->open();
    std::optional<Clock::time_point> hidden, destroyed;
    std::optional<int> code;
    const auto limit = closed + 60s;
    while (!code && Clock::now() < limit) {
      const auto now = Clock::now();
      if (!destroyed && !IsWindow(main)) destroyed = now;
      if (!hidden && !destroyed && !IsWindowVisible(main)) hidden = now;
      code = launcher.wait_exit(10ms);
    }
    const auto ended = Clock::now();
    play.join();

    EXPECT_EQ(code, 0) << "the launcher ended with code 0";
    ASSERT_TRUE(reached);
    ASSERT_TRUE(hidden) << "the window was hidden while it still stood";
    EXPECT_LE(*hidden - closed, 1s) << "the window was hidden at once";
    ASSERT_TRUE(destroyed) << "the window was destroyed";
    EXPECT_GE(*destroyed - closed, 3s) << "the system took its time to destroy the window";
    {
      // The answer reaches the page through the window's thread, which Wine
      // without a window manager keeps some 2 s in the hiding: it is not a
      // measure of the work's end, but it comes before the destruction.
      std::lock_guard lock(mutex);
      ASSERT_TRUE(played && played->contains("err")) << (played ? played->dump() : "no answer");
      EXPECT_LT(answered, *destroyed) << "the play ended before the window's destruction: " << played->dump();
    }
    EXPECT_LE(ended - *destroyed, 1s) << "the process ended once the window was gone";
    EXPECT_FALSE(fs::exists(launch_log)) << "no game was started";
    EXPECT_EQ(test::part_files(world.home.root()), std::vector<std::string>{})
        << "nothing is left half-written";
  }
}

}  // namespace
}  // namespace zelvik

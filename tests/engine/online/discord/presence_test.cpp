/*
 * Checks how the presence shown in Discord is worked out, from the server's status JSON through
 * read_presence_config and build_activity to the decisions of presence_pass. No thread, socket or
 * real clock is involved. The PresencePasses fixture backs the seams with plain fields, so a test
 * changes a field between two calls of pass() and looks at the update that comes back. Each call
 * also moves both clocks by 5 s, which is why the tests count passes to reach a time limit.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/online/discord/presence_activity.hpp"
#include "engine/online/discord/presence_loop.hpp"

namespace zelvik {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

TEST(PresenceConfig, DefaultsAndRules) {
  const auto defaults = read_presence_config(json{{"players", {{"online", 1}}}});
  EXPECT_EQ(defaults.app_id, default_app_id());
  EXPECT_EQ(defaults.large_image, "logo");
  EXPECT_EQ(defaults.large_text, default_large_text());
  EXPECT_EQ(defaults.details_game, "Playing Зельвик РП");
  EXPECT_EQ(defaults.details_launcher, "В лаунчере");
  EXPECT_TRUE(defaults.buttons.empty());
  EXPECT_TRUE(defaults.show_players);
  EXPECT_EQ(default_app_id().size(), 19u);

  // A missing, blank or non-string id falls back to the default, but a string that is not all
  // digits or is longer than 25 gives an empty id. Spaces around the digits are dropped.
  struct Case {
    json app_id;
    std::string expected;
  } ids[] = {
      {" 123456 ", "123456"},
      {"12a4", ""},
      {123456, std::string(default_app_id())},
      {std::string(26, '1'), ""},
      {std::string(25, '1'), std::string(25, '1')},
      {"   ", std::string(default_app_id())},
  };
  for (const auto& c : ids) {
    EXPECT_EQ(read_presence_config(json{{"discord", {{"appId", c.app_id}}}}).app_id, c.expected) << c.app_id;
  }
  // A blank image name and a showPlayers that is not a boolean count as not given, so "no" still
  // leaves the players shown.
  const auto odd = read_presence_config(json{{"discord", {{"largeImage", "  "}, {"showPlayers", "no"}}}});
  EXPECT_EQ(odd.large_image, "logo");
  EXPECT_TRUE(odd.show_players);
  EXPECT_FALSE(read_presence_config(json{{"discord", {{"showPlayers", false}}}}).show_players);
}

TEST(PresenceConfig, Buttons) {
  const std::string forty = "ЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖ";
  // Plain http, an upper-case scheme, an entry that is not an object and an empty label are passed
  // over without using up a place. Two buttons at most are kept, so "third" is dropped.
  const auto buttons = read_presence_buttons(json::array({
      {{"label", "plain"}, {"url", "http://a.ru"}},
      {{"label", "caps"}, {"url", "HTTPS://a.ru"}},
      "not an object",
      {{"label", forty}, {"url", "https://a.ru/1"}},
      {{"label", ""}, {"url", "https://a.ru/2"}},
      {{"label", "second"}, {"url", "https://a.ru/3"}},
      {{"label", "third"}, {"url", "https://a.ru/4"}},
  }));
  ASSERT_EQ(buttons.size(), 2u);
  // substr counts bytes, and each of these letters takes two, so the cut falls between letters.
  EXPECT_EQ(buttons[0].label, forty.substr(0, 64));  // 32 two-byte letters
  EXPECT_EQ(buttons[1].label, "second");
  EXPECT_TRUE(read_presence_buttons(json::object()).empty());
}

TEST(BuildActivity, LauncherAndGameForms) {
  PresenceConfig config = read_presence_config(json::object());
  config.buttons = {{"Сайт", "https://a.ru"}};
  // The launcher form takes only the start time from the play state: the text and the 5 of 10
  // players leave no "state" or "party".
  EXPECT_EQ(build_activity(config, {false, 100, "ignored", 5, 10}),
            json({{"type", 0},
                  {"assets", {{"large_image", "logo"}, {"large_text", default_large_text()}}},
                  {"details", "В лаунчере"},
                  {"timestamps", {{"start", 100}}},
                  {"buttons", {{{"label", "Сайт"}, {"url", "https://a.ru"}}}}}));
  const auto game = build_activity(config, {true, 200, "Ж", 3, 50});
  EXPECT_EQ(game["details"], "Playing Зельвик РП");
  EXPECT_EQ(game["timestamps"]["start"], 200);
  // A single letter is padded with a space. It already takes two bytes, so the minimum length is
  // counted in characters.
  EXPECT_EQ(game["state"], "Ж ");
  EXPECT_EQ(game["party"], json({{"id", "zelvikrp"}, {"size", {3, 50}}}));
  // Each case has one reason to leave the party out: nobody online, more online than the maximum,
  // players hidden by the configuration, or no state text.
  struct NoParty {
    PlayState play;
    bool show = true;
  } no_party[] = {{{true, 1, "x y", 0, 50}},
                  {{true, 1, "x y", 51, 50}},
                  {{true, 1, "x y", 3, 50}, false},
                  {{true, 1, "", 3, 50}}};
  for (const auto& c : no_party) {
    config.show_players = c.show;
    EXPECT_FALSE(build_activity(config, c.play).contains("party"));
  }
}

// One pass after another on a clock the test moves.
struct PresencePasses : ::testing::Test {
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  int64_t unix_time = 1'700'000'000;
  bool running = false;
  bool status_ok = true;
  std::optional<std::string> token = "token";
  // One reply per heartbeat, the last one repeating after that. It must not be empty when a
  // heartbeat can be sent, because back() on an empty vector is undefined.
  std::vector<json> heartbeat_replies;
  int status_calls = 0;
  std::vector<std::string> heartbeats;
  PresenceState state;
  PresenceSeams seams;

  PresencePasses() {
    state.launcher_start = unix_time;
    // The seams read the fields through this at each call, so a change made between two passes
    // takes effect in the next.
    seams.fetch_status = [this]() -> Result<json> {
      ++status_calls;
      if (!status_ok) return std::unexpected(std::string("Сервер ZELVIK ID недоступен: нет связи"));
      return json{{"discord", {{"appId", "42"}}}};
    };
    seams.access_token = [this] { return token; };
    seams.heartbeat = [this](const std::string& sent) -> Result<json> {
      heartbeats.push_back(sent);
      // The token has just been added, so size() is the number of this call, and call 1 gets reply
      // 0.
      const auto reply = heartbeats.size() <= heartbeat_replies.size()
                             ? heartbeat_replies[heartbeats.size() - 1]
                             : heartbeat_replies.back();
      return reply;
    };
    seams.game_running = [this] { return running; };
    seams.monotonic_now = [this] { return now; };
    seams.unix_now = [this] { return unix_time; };
  }
  // Plays the part of the loop around presence_pass: it stores a returned update as the last one,
  // then moves the clocks. Pass n therefore runs 5 × (n - 1) seconds after the start.
  std::optional<PresenceUpdate> pass() {
    auto update = presence_pass(state, seams);
    if (update) state.last_update = update;
    now += 5s;
    unix_time += 5;
    return update;
  }
};

TEST_F(PresencePasses, LauncherFormIsHandedOverOnce) {
  const auto first = pass();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->app_id, "42");
  EXPECT_EQ(first->activity["timestamps"]["start"], 1'700'000'000);
  // Nothing has changed since the first pass, so there is no update to hand over.
  EXPECT_FALSE(pass());
  EXPECT_EQ(status_calls, 1);
}

TEST_F(PresencePasses, HeartbeatsWhileAGameRunsThenBackToTheLauncher) {
  // The first two replies have no state text and keep the short period. The third brings one and
  // starts the long period.
  heartbeat_replies = {
      json::object(), json::object(), {{"state", "На сервере"}, {"players", {{"online", 3}, {"max", 50}}}}};
  pass();
  running = true;
  const auto game = pass();  // the first pass that sees the game beats at once
  ASSERT_TRUE(game);
  EXPECT_EQ(heartbeats.size(), 1u);
  EXPECT_EQ(game->activity["details"], "Playing Зельвик РП");
  // The game is first seen in the second pass, 5 s after the launcher's start, and its timer
  // begins there.
  EXPECT_EQ(game->activity["timestamps"]["start"], 1'700'000'005);
  EXPECT_FALSE(game->activity.contains("state"));
  pass();  // 5 s: not yet due
  EXPECT_EQ(heartbeats.size(), 1u);
  pass();  // 10 s: still within the period (more than 10 s are needed)
  pass();  // 15 s
  EXPECT_EQ(heartbeats.size(), 2u);
  // These passes run at 25, 30 and 35 s. The second heartbeat was at 20 s, so only the last is
  // more than 10 s later.
  for (int i = 0; i < 3; ++i) pass();
  ASSERT_EQ(heartbeats.size(), 3u);
  // With a state text the period is 30 s.
  const auto stateful = state.last_update->activity;
  // value() gives null for a missing key, where operator[] on a const object must not be used, so
  // a missing text fails the check and prints the activity.
  EXPECT_EQ(stateful.value("state", json()), "На сервере") << stateful.dump();
  EXPECT_EQ(stateful.value("party", json()), json({{"id", "zelvikrp"}, {"size", {3, 50}}}));
  // Six passes reach 65 s, exactly 30 s after the third heartbeat and so not yet due. The seventh,
  // at 70 s, sends the fourth.
  for (int i = 0; i < 6; ++i) pass();
  EXPECT_EQ(heartbeats.size(), 3u);
  pass();
  EXPECT_EQ(heartbeats.size(), 4u);

  running = false;
  const auto back = pass();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->activity["details"], "В лаунчере");
  // Back in the launcher the timer shows the launcher's own start again, not the moment the game
  // ended.
  EXPECT_EQ(back->activity["timestamps"]["start"], 1'700'000'000);
  EXPECT_FALSE(back->activity.contains("state"));
}

TEST_F(PresencePasses, NoSessionNoHeartbeat) {
  // Without a token the game form is still handed over, but no heartbeat is sent, so the empty
  // reply list is not touched.
  token.reset();
  running = true;
  const auto update = pass();
  ASSERT_TRUE(update);
  EXPECT_TRUE(heartbeats.empty());
  EXPECT_EQ(update->activity["details"], "Playing Зельвик РП");
}

TEST_F(PresencePasses, FailedFirstStatusHandsOverAnEmptyIdAndRetriesAfterAMinute) {
  status_ok = false;
  const auto first = pass();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->app_id, "");
  for (int i = 0; i < 12; ++i) pass();  // 60 s: not more than 60
  EXPECT_EQ(status_calls, 1);
  status_ok = true;
  // Runs at 65 s, the first pass more than 60 s after the failure. The id changes from empty to
  // "42", so there is an update to hand over.
  const auto later = pass();
  EXPECT_EQ(status_calls, 2);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->app_id, "42");
}

}  // namespace
}  // namespace zelvik

/*
 * Checks which modpack description fetch_modpack settles on: the player's own, asked by POST with
 * the session token, or the public one, asked by GET. A fake account server scripts the answers
 * and records the requests, so each case can check both the result and what was asked. Saving a
 * session inside an isolated home is what makes a case signed in. The cancel flag belongs to the
 * whole process, so the test that raises it also lowers it again.
 */
#include "engine/online/modpack/fetch_modpack.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>
#include <thread>

#include "engine/core/runtime/process_state.hpp"
#include "engine/online/account/session.hpp"
#include "support/files/temp_dir.hpp"
#include "support/services/fake_account_server.hpp"

namespace zelvik {
namespace {

using json = nlohmann::json;
using test::FakeAccountServer;
using test::Reply;
namespace paths = test::account_paths;

const Account kSteve{7, "Steve", "0f2c-77"};

// The build asked with the sign-in (POST) and the public one (GET), each
// answered as the case says; the outcome and what was asked.
TEST(FetchModpack, TakesTheOwnBuildOnlyWhenItNamesAVersionElseThePublicOne) {
  // Here own answers the POST and shared the GET, and gets is the expected number of GETs; the
  // number of POSTs follows from signed_in. In the first row own would be a usable build, so a
  // result that came from it would show.
  const struct {
    const char* what;
    bool signed_in;
    Reply own;
    Reply shared;
    Result<json> result;
    size_t gets;
  } cases[] = {
      {"nobody signed in", false, Reply::json(R"({"minecraft":"own"})"),
       Reply::json(R"({"minecraft":"1.20.1"})"), json{{"minecraft", "1.20.1"}}, 1},
      {"own build", true, Reply::json(R"({"minecraft":"own","mods":[]})"),
       Reply::json(R"({"minecraft":"x"})"), json{{"minecraft", "own"}, {"mods", json::array()}}, 0},
      {"own empty version still names one", true, Reply::json(R"({"minecraft":""})"),
       Reply::json(R"({"minecraft":"x"})"), json{{"minecraft", ""}}, 0},
      {"own without a version: the public one, even without one", true, Reply::json(R"({"loader":"fabric"})"),
       Reply::json(R"({"mods":[]})"), json{{"mods", json::array()}}, 1},
      {"own version a number", true, Reply::json(R"({"minecraft":5})"),
       Reply::json(R"({"minecraft":"1.20.1"})"), json{{"minecraft", "1.20.1"}}, 1},
      {"own not an object", true, Reply::json(R"(["minecraft"])"), Reply::json(R"({"minecraft":"1.20.1"})"),
       json{{"minecraft", "1.20.1"}}, 1},
      {"own refused", true, FakeAccountServer::refusal(401, "Сессия истекла"),
       Reply::json(R"({"minecraft":"1.20.1"})"), json{{"minecraft", "1.20.1"}}, 1},
      {"the public one fails: its error, not the first", true,
       FakeAccountServer::refusal(401, "Сессия истекла"),
       FakeAccountServer::refusal(503, "Сборка обновляется"), fail("Сборка обновляется"), 1},
      {"nobody signed in, the public one fails", false, Reply::json("{}"), Reply::text(500, "oops"),
       fail("Ошибка сервера ZELVIK ID (500)"), 1},
  };
  // A new home and server for each case, so neither a session nor a recorded request is left from
  // the case before.
  for (const auto& c : cases) {
    test::IsolatedHome home;
    FakeAccountServer server;
    if (c.signed_in) {
      ASSERT_TRUE(save_session("tok-steve", kSteve));
    }
    server.script(paths::kModpack, [&c](const test::FixtureRequest& request) {
      return request.method == "POST" ? c.own : c.shared;
    });
    EXPECT_EQ(fetch_modpack(), c.result) << c.what;

    size_t posts = 0, gets = 0;
    for (const auto& request : server.requests(paths::kModpack)) {
      if (request.method == "POST") {
        ++posts;
        // The token travels in the JSON body of the POST; the GET below must have an empty body,
        // so it carries no token there.
        EXPECT_EQ(request.body, R"({"accessToken":"tok-steve"})") << c.what;
      } else {
        ++gets;
        EXPECT_EQ(request.method, "GET") << c.what;
        EXPECT_EQ(request.body, "") << c.what;
      }
    }
    EXPECT_EQ(posts, c.signed_in ? 1u : 0u) << c.what;
    // Zero GETs for a usable own build shows that the public one is not even asked for, not merely
    // ignored. An empty string counts as a version here, while a number does not.
    EXPECT_EQ(gets, c.gets) << c.what;
  }
}

// The launch cancelled while the server holds either request (not yet
// answered): the fetch ends at once as cancelled, and the public build is
// not asked for after a cancelled first request.
TEST(FetchModpack, ACancelEndsAHeldRequestAtOnceAndAsksNothingMore) {
  using namespace std::chrono_literals;
  for (const char* held : {"POST", "GET"}) {
    test::IsolatedHome home;
    FakeAccountServer server;
    // Signed in for the POST; nobody for the GET, which is then asked alone.
    if (std::string_view(held) == "POST") {
      ASSERT_TRUE(save_session("tok-steve", kSteve));
    }
    server.script(paths::kModpack, Reply::json(R"({"minecraft":"1.20.1"})"));
    server.fixture().hold([](const test::FixtureRequest&) { return true; });
    // Lowered before the thread starts: a flag still raised would end the fetch before any request
    // reached the server.
    launch_cancel_flag = false;
    std::chrono::steady_clock::time_point raised;
    // fetch_modpack blocks this thread, so another one raises the flag, and only once the server
    // holds a request. That puts the cancel in the middle of the request instead of before it.
    std::thread raiser([&] {
      server.fixture().wait_for_holding(1);
      raised = std::chrono::steady_clock::now();
      launch_cancel_flag = true;
    });
    const auto result = fetch_modpack();
    const auto ended = std::chrono::steady_clock::now();
    // The join comes before raised is read below; without it the two threads would race for that
    // variable.
    raiser.join();
    // Lowered before the checks, since a failing ASSERT leaves the test at once and would leave
    // the flag raised for later tests.
    launch_cancel_flag = false;
    EXPECT_EQ(result, fail("Запуск отменён")) << held;
    // Timed from the raising of the flag, so the time taken to get the request held does not
    // count.
    EXPECT_LT(ended - raised, 1s) << held;
    const auto asked = server.requests(paths::kModpack);
    ASSERT_EQ(asked.size(), 1u) << held;
    EXPECT_EQ(asked[0].method, held);
  }
}

TEST(FetchModpack, AnUnreachableServerGivesTheGetsError) {
  test::IsolatedHome home;
  FakeAccountServer server;
  // Signed in, so there is an own build to ask for before the public one, and the server is out of
  // reach for both.
  ASSERT_TRUE(save_session("tok-steve", kSteve));
  server.go_offline();
  const auto result = fetch_modpack();
  ASSERT_FALSE(result);
  // Only the start of the message is compared; the reason after the colon is not fixed here, but
  // is printed on failure.
  EXPECT_TRUE(result.error().starts_with("Сервер ZELVIK ID недоступен: ")) << result.error();
}

}  // namespace
}  // namespace zelvik

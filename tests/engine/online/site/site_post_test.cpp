/*
 * Checks the path of one post to the site: the envelope is built, measured against the body limit,
 * admitted by the rate limiter, sent, and the reply turned into a number or an error with one line
 * in the updater log. A refusal before sending, or a site that can't be reached, leaves no line.
 * The tests use a temporary home, a fake site and a limiter on a hand-moved clock, so they read
 * exact log lines and place posts to the millisecond.
 */
#include "engine/online/site/site_post.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/online/log/updater_log.hpp"
#include "support/answers/this_system.hpp"
#include "support/files/temp_dir.hpp"
#include "support/servers/closed_port.hpp"
#include "support/services/fake_site.hpp"

namespace zelvik {
namespace {

using namespace std::chrono_literals;
using test::FakeSite;
using test::Reply;

// A limiter on a clock the test moves by hand.
struct FakeClockLimiter {
  // Starts far above the clock's zero, so a test can also move it back.
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1000h;
  // Holds this object's address to read `now`, so the limiter must stay where it was made: a copy
  // would still follow the first one's clock.
  SitePostTimes times{[this] { return now; }};
  SitePostSeams seams() { return {.times = &times}; }
};

std::filesystem::path log_path() { return data_dir() / utf8_path(kLogsFolder) / utf8_path(kUpdaterLogFile); }

TEST(SiteEnvelope, CompactWithMembersInNameOrderAndThePlatformWord) {
  // nlohmann::json keeps object members sorted by key, so the order written here does not reach
  // the output.
  const nlohmann::json data = {{"nickname", "Игрок"}, {"category", "bug"}, {"message", "текст"}};
  EXPECT_EQ(site_envelope("feedback", data).dump(),
            test::as_on_this_system(
                R"({"data":{"category":"bug","message":"текст","nickname":"Игрок"},"platform":"linux",)"
                R"("type":"feedback","version":"1.0.6"})"));
  // The platform is passed in, so the expected word is the same on every machine.
  EXPECT_EQ(site_envelope("launch", nlohmann::json::object(), kWindowsPlatform)["platform"], "windows");
}

TEST(SitePost, PostsTheEnvelopeAsJsonToTheSite) {
  test::IsolatedHome home;
  FakeSite site;
  site.answer_posts(Reply::json(R"({"ok":true,"id":42,"extra":[1]})"));
  FakeClockLimiter limiter;
  const auto number = site_post("feedback", {{"message", "привет"}}, limiter.seams());
  ASSERT_TRUE(number) << number.error();
  EXPECT_EQ(*number, 42);
  const auto requests = site.server().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/api/launcher/post");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].body,
            test::as_on_this_system(
                R"({"data":{"message":"привет"},"platform":"linux","type":"feedback","version":"1.0.6"})"));
  EXPECT_EQ(test::updater_log_texts(), std::vector<std::string>{"[сайт] отправлено feedback (id 42)"});
}

TEST(SitePost, BodyLimitIsExactAndARefusedBodyIsNeitherSentNorCounted) {
  test::IsolatedHome home;
  FakeSite site;
  FakeClockLimiter limiter;
  // The size of the envelope around an empty message. What is left of the limit is filled with
  // 'x', one byte each and never escaped in JSON, so the first body comes to exactly 61440 bytes.
  const auto overhead = site_envelope("feedback", {{"message", ""}}).dump().size();
  const std::string fits(kSitePostBodyLimit - overhead, 'x');

  ASSERT_TRUE(site_post("feedback", {{"message", fits}}, limiter.seams()));
  ASSERT_EQ(site.posted_bodies().size(), 1u);
  EXPECT_EQ(site.posted_bodies()[0].size(), 61440u);

  // One more byte makes 61441, which is refused before anything is sent.
  const auto refused = site_post("feedback", {{"message", fits + "x"}}, limiter.seams());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "слишком большой отчёт");
  EXPECT_EQ(site.post_count(), 1u);
  EXPECT_EQ(test::updater_log_texts().size(), 1u);
  // Only the posted one counts: nine more fit in the window.
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(limiter.times.admit()) << i;
  // One post and nine admissions fill the ten places. Had the refused body taken one, the loop
  // above would already have failed at i = 8.
  EXPECT_FALSE(limiter.times.admit());
}

TEST(SitePost, TenPostsInAMinuteThenTheEleventhWaitsUntilTheOldestIsOlderThanAMinute) {
  test::IsolatedHome home;
  FakeSite site;
  FakeClockLimiter limiter;
  const auto start = limiter.now;
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(site_post("launch", {{"n", i}}, limiter.seams())) << i;
    limiter.now += 1s;
  }
  // The posts were made at 0 to 9 seconds. At 59 and at 60 seconds the first one still counts,
  // since a post leaves the window only when it is older than a minute.
  for (const auto at : {start + 59s, start + 60s}) {
    limiter.now = at;
    const auto refused = site_post("launch", {{"n", 10}}, limiter.seams());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Слишком часто — попробуйте через минуту.");
  }
  EXPECT_EQ(site.post_count(), 10u);
  EXPECT_EQ(test::updater_log_texts().size(), 10u);
  limiter.now = start + 60s + 1ms;
  // The first post has just left, nine remain, and this one is the tenth. It also shows that the
  // two refused attempts took no place: with them the window would hold eleven.
  EXPECT_TRUE(site_post("launch", {{"n", 10}}, limiter.seams()));
  EXPECT_EQ(site.post_count(), 11u);
  // The second post is now the oldest, and exactly a minute old: still counted.
  limiter.now = start + 61s;
  EXPECT_FALSE(site_post("launch", {{"n", 11}}, limiter.seams()));
}

TEST(SitePost, RateWindowTreatsAClockGoingBackAsNoTimePassed) {
  FakeClockLimiter limiter;
  // admit() both asks and counts: each true takes one of the ten places.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(limiter.times.admit());
  limiter.now -= 10min;
  EXPECT_FALSE(limiter.times.admit());
}

TEST(SitePost, TheSitesAnswerDecidesTheResultAndTheLogLine) {
  // With this much padding the id is not read: the table expects 0 and not 5, though the post
  // still counts as sent.
  const std::string big_reply = R"({"id":5,"pad":")" + std::string(70000, 'p') + R"("})";
  struct Case {
    Reply reply;
    Result<int64_t> result;
    std::string logged;
  };
  // A 2xx reply is a refusal only when it is an object whose ok is the boolean false; the text
  // "false" or an array around it is not. The id counts only as an integer that fits int64_t, so
  // 1.5, "12" and 9223372036854775808 give 0. An error status fails even with ok true. The error
  // is the site's message if that is text, else the status. A line break stays in the error but is
  // escaped in the log, which keeps one line per post.
  const Case cases[] = {
      {Reply::json(""), 0, "[сайт] отправлено feedback (id 0)"},
      {Reply::text(200, "<html>спасибо</html>"), 0, "[сайт] отправлено feedback (id 0)"},
      {Reply::json(R"({"ok":true,"id":-5})"), -5, "[сайт] отправлено feedback (id -5)"},
      {Reply::json(R"({"id":1.5})"), 0, "[сайт] отправлено feedback (id 0)"},
      {Reply::json(R"({"id":"12"})"), 0, "[сайт] отправлено feedback (id 0)"},
      {Reply::json(R"({"id":9223372036854775808})"), 0, "[сайт] отправлено feedback (id 0)"},
      {Reply::json(R"({"id":9223372036854775807})"), INT64_MAX,
       "[сайт] отправлено feedback (id 9223372036854775807)"},
      {Reply::json(R"({"ok":"false","id":7})", 201), 7, "[сайт] отправлено feedback (id 7)"},
      {Reply::json(R"([{"ok":false}])"), 0, "[сайт] отправлено feedback (id 0)"},
      {Reply::json(big_reply), 0, "[сайт] отправлено feedback (id 0)"},
      {Reply::json(R"({"ok":false,"message":"Сообщение слишком короткое"})"),
       fail("Сообщение слишком короткое"), "[сайт] feedback не принят: Сообщение слишком короткое"},
      {Reply::json(R"({"ok":false,"message":""})"), fail(""), "[сайт] feedback не принят: "},
      {Reply::json(R"({"ok":false,"message":5})"), fail("сайт ответил 200"),
       "[сайт] feedback не принят: сайт ответил 200"},
      {Reply::text(503, ""), fail("сайт ответил 503"), "[сайт] feedback не принят: сайт ответил 503"},
      {Reply::json(R"({"ok":true,"message":"занято"})", 429), fail("занято"),
       "[сайт] feedback не принят: занято"},
      {Reply::json(R"({"ok":false,"message":"bad\nforged"})"), fail("bad\nforged"),
       "[сайт] feedback не принят: bad\\nforged"},
  };
  for (const auto& c : cases) {
    // Only the start of the body names the case, as one of them is over 70000 bytes long.
    SCOPED_TRACE(c.reply.body.substr(0, 80) + " " + std::to_string(c.reply.status));
    // Each case gets its own home, site and limiter: the log then holds that case's line alone,
    // and the table, longer than ten rows, does not run into the rate limit.
    test::IsolatedHome home;
    FakeSite site;
    site.answer_posts(c.reply);
    FakeClockLimiter limiter;
    EXPECT_EQ(site_post("feedback", {{"message", "m"}}, limiter.seams()), c.result);
    EXPECT_EQ(test::updater_log_texts(), std::vector<std::string>{c.logged});
  }
}

TEST(SitePost, AnUnreachableSiteIsNamedAndNotLogged) {
  test::IsolatedHome home;
  test::ClosedPort closed;
  test::HttpTestScope scope;
  scope.route(test::site_host() + ":443", closed.port());
  FakeClockLimiter limiter;
  const auto result = site_post("feedback", {{"message", "m"}}, limiter.seams());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Сайт недоступен: нет связи (")) << result.error();
  // The file itself must be missing, not just the line.
  EXPECT_FALSE(std::filesystem::exists(log_path()));
}

}  // namespace
}  // namespace zelvik

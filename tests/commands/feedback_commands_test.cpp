/*
 * Covers sending feedback to the site and reading its announcements, first through the functions
 * themselves and then through the dispatcher. FakeSite records posts and serves the news list. A
 * post passes its local checks and the rate limiter before it leaves, and an announcements call
 * either answers from the AnnouncementCache or fetches and then replaces it. A failed fetch still
 * gives the caller a list, so the failure shows only in the updater log. The commands use one
 * cache for the whole process, which the last test sets before use and empties afterwards.
 */
#include "commands/feedback_commands.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/online/site/normalize_announcements.hpp"
#include "support/answers/command_answer.hpp"
#include "support/answers/failure_text.hpp"
#include "support/files/temp_dir.hpp"
#include "support/servers/closed_port.hpp"
#include "support/services/fake_site.hpp"
#include "support/services/fixture_json.hpp"

namespace zelvik {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Answer = test::CommandAnswer;
using test::RecordingResponder;
using test::Reply;

// The count is in pieces, not bytes: repeat("Ж", 4000) is 4,000 characters and 8,000 bytes.
std::string repeat(std::string_view piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// A post limiter of its own, on a clock that never moves.
struct StillClockLimiter {
  // All posts fall on the same instant, so none of them ever grows old enough to leave the
  // one-minute window.
  SitePostTimes times{[] { return std::chrono::steady_clock::time_point{} + 1000h; }};
  // The seams only point at this limiter's times, so the limiter has to outlive the call that uses
  // them.
  SitePostSeams seams() { return {.times = &times}; }
};

TEST(SendFeedback, ChecksComeFirstThenTheTrimmedMessageIsPosted) {
  test::IsolatedHome home;
  test::FakeSite site;
  // This id is what send_feedback returns for an accepted message.
  site.answer_posts(Reply::json(R"({"ok":true,"id":77})"));
  const std::string four_thousand = repeat("Ж", 4000);
  const std::string forty = repeat("Ник", 13) + "X";  // 40 characters
  struct Case {
    const char* name;
    std::string category;
    std::string message;
    std::string nickname;
    std::string error;   // empty: posted
    // Rows that expect a refusal leave this null, as nothing is posted for them.
    json data = json();  // what the site receives under "data"
  };
  // The category must match exactly and is not trimmed, so "bug " is refused. The message is
  // trimmed first and then counted in characters: four letters among blanks are too few, five are
  // enough, and 4,000 Cyrillic letters pass where one more character does not. U+00A0 and U+2003
  // are trimmed too. A long nickname is cut rather than refused: 40 characters become 32, ten
  // times "Ник" plus "Ни".
  const Case cases[] = {
      {"capital B", "Bug", "Всё сломалось", "", "Выберите тему сообщения."},
      {"other word", "question", "Всё сломалось", "", "Выберите тему сообщения."},
      {"category with a blank", "bug ", "Всё сломалось", "", "Выберите тему сообщения."},
      {"four letters in blanks", "bug", " \n\tабвг \r\n ", "", "Напишите чуть подробнее."},
      {"five letters trimmed", "idea", " \n\u00a0абвгд\u2003\n", " Игрок ", "",
       {{"category", "idea"}, {"message", "абвгд"}, {"nickname", "Игрок"}}},
      {"4,000 Cyrillic letters", "complaint", four_thousand, "", "",
       {{"category", "complaint"}, {"message", four_thousand}, {"nickname", ""}}},
      {"4,001 characters", "other", four_thousand + "!", "", "Сообщение длиннее 4000 символов."},
      {"40-character nickname", "other", "Хорошая идея", forty, "",
       {{"category", "other"}, {"message", "Хорошая идея"}, {"nickname", repeat("Ник", 10) + "Ни"}}},
  };
  // The site is shared by the rows, so the expected total is carried along and grows only when a
  // row is posted.
  size_t posts = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new limiter per row keeps the posts of earlier rows from counting against this one.
    StillClockLimiter limiter;
    const auto sent = send_feedback(c.category, c.message, c.nickname, limiter.seams());
    if (!c.error.empty()) {
      ASSERT_FALSE(sent);
      EXPECT_EQ(sent.error(), c.error);
      EXPECT_EQ(site.post_count(), posts);
      continue;
    }
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(*sent, 77);
    ASSERT_EQ(site.post_count(), ++posts);
    const auto envelope = json::parse(site.posted_bodies().back());
    EXPECT_EQ(envelope["type"], "feedback");
    EXPECT_EQ(envelope["data"], c.data);
  }
}

TEST(SendFeedback, TheEleventhPostWithinAMinuteIsRefusedWithoutARequest) {
  test::IsolatedHome home;
  test::FakeSite site;
  StillClockLimiter limiter;
  // The limit is ten within the window, and with the clock standing still all ten count against
  // the next post.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(send_feedback("bug", "Не запускается", "", limiter.seams()));
  const auto eleventh = send_feedback("bug", "Не запускается", "", limiter.seams());
  ASSERT_FALSE(eleventh);
  EXPECT_EQ(eleventh.error(), "Слишком часто — попробуйте через минуту.");
  // Still ten at the site, so the limiter refused before anything was sent.
  EXPECT_EQ(site.post_count(), 10u);
}

TEST(SendFeedback, TheSitesRefusalAndAMissingNumberPassThrough) {
  test::IsolatedHome home;
  test::FakeSite site;
  StillClockLimiter limiter;
  // With ok false the site's message becomes the error text as it stands.
  site.answer_posts(Reply::json(R"({"ok":false,"message":"Спам"})"));
  EXPECT_EQ(test::failure_text(send_feedback("bug", "Не запускается", "", limiter.seams())), "Спам");
  // A reply that accepts the message but gives no id is still a success, with 0 in place of the
  // number.
  site.answer_posts(Reply::json(R"({"ok":true})"));
  EXPECT_EQ(send_feedback("bug", "Не запускается", "", limiter.seams()).value(), 0);
}

// The site's news list as the cache holds it after a fetch.
std::vector<Announcement> cleaned(const json& items) { return normalize_announcements(items); }

TEST(Announcements, CacheTable) {
  test::IsolatedHome home;
  test::FakeSite site;
  test::ClosedPort closed;
  const json fetched = test::fixture_json("announcements/site_items.json");
  // This list stands for what an earlier fetch left behind; it goes through the same cleaning as
  // the fetched one, so both are compared in the same form.
  const json earlier = json::array({{{"id", "old"}, {"title", "Прежняя новость"}}});
  const std::string list_reply = json{{"ok", true}, {"announcements", fetched}}.dump();
  std::string exactly_limit = list_reply;
  // JSON allows blanks after the value, so the padded reply still parses while its size sits
  // exactly on the limit.
  exactly_limit.resize(kAnnouncementsReplyLimit, ' ');

  // Unfilled means no list was ever stored, while Empty means a list without items was. Only the
  // first makes a call without refresh go to the site.
  enum class Cache { Unfilled, Earlier, Empty };
  enum class Outcome { Fetched, Earlier, Empty };  // what the answer and the cache hold
  struct Case {
    const char* name;
    Cache cache;
    bool refresh;
    std::optional<Reply> reply;  // none: the site is unreachable
    Outcome answer;
    std::optional<Outcome> cache_after;  // none: still unfilled
    size_t requests;
    std::string log;  // the one line written, or empty
  };
  // A filled cache answers without a request unless refresh is set. A reply that parses but has no
  // usable list counts as a success and empties the cache. A failed fetch leaves the cache as it
  // was, so an unfilled one stays unfilled and the next call asks again. The oversized body is
  // nothing but blanks, yet the log names its size, so the size is checked before the content is
  // parsed.
  const Case cases[] = {
      {"first call fetches", Cache::Unfilled, false, Reply::json(list_reply), Outcome::Fetched, Outcome::Fetched, 1,
       ""},
      {"filled cache answers", Cache::Earlier, false, Reply::json(list_reply), Outcome::Earlier, Outcome::Earlier, 0,
       ""},
      {"an empty cache counts as filled", Cache::Empty, false, Reply::json(list_reply), Outcome::Empty,
       Outcome::Empty, 0, ""},
      {"refresh replaces", Cache::Earlier, true, Reply::json(list_reply), Outcome::Fetched, Outcome::Fetched, 1, ""},
      {"reply without the member", Cache::Earlier, true, Reply::json(R"({"ok":true})"), Outcome::Empty,
       Outcome::Empty, 1, ""},
      {"member holding an object", Cache::Earlier, true, Reply::json(R"({"announcements":{"id":1}})"),
       Outcome::Empty, Outcome::Empty, 1, ""},
      {"ok false is not examined", Cache::Earlier, true,
       Reply::json(json{{"ok", false}, {"message", "нет"}, {"announcements", fetched}}.dump()), Outcome::Fetched,
       Outcome::Fetched, 1, ""},
      {"body of exactly 512 KiB", Cache::Earlier, true, Reply::json(exactly_limit), Outcome::Fetched,
       Outcome::Fetched, 1, ""},
      {"404 keeps the cache", Cache::Earlier, true, Reply::json(list_reply, 404), Outcome::Earlier, Outcome::Earlier,
       1, "[сайт] объявления не получены: сайт ответил 404"},
      {"404 before any fetch", Cache::Unfilled, false, Reply::text(404, "нет"), Outcome::Empty, std::nullopt, 1,
       "[сайт] объявления не получены: сайт ответил 404"},
      {"524,289-byte body", Cache::Earlier, true, Reply::json(std::string(kAnnouncementsReplyLimit + 1, ' ')),
       Outcome::Earlier, Outcome::Earlier, 1, "[сайт] объявления не получены: ответ больше 512 КБ"},
      {"unreachable keeps the cache", Cache::Earlier, true, std::nullopt, Outcome::Earlier, Outcome::Earlier, 0,
       "[сайт] объявления не получены: "},
      {"unreachable before any fetch", Cache::Unfilled, true, std::nullopt, Outcome::Empty, std::nullopt, 0,
       "[сайт] объявления не получены: "},
  };
  auto list_of = [&](Outcome outcome) {
    switch (outcome) {
      case Outcome::Fetched:
        return cleaned(fetched);
      case Outcome::Earlier:
        return cleaned(earlier);
      case Outcome::Empty:
        break;
    }
    return std::vector<Announcement>{};
  };
  // If the fixture cleaned down to nothing, the Fetched and Empty outcomes would be equal and the
  // table would prove little.
  ASSERT_FALSE(cleaned(fetched).empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what earlier rows wrote, since the log check below expects one line at most.
    std::filesystem::remove_all(home.root() / "data");
    const size_t before = site.server().requests().size();
    // Filled only for rows without a reply. It sends the site's address to a closed port and ends
    // with the row, so the next one reaches the fake site again.
    std::optional<test::HttpTestScope> offline;
    if (c.reply) {
      site.server().serve(std::string(kAnnouncementsPath), *c.reply);
    } else {
      offline.emplace();
      offline->route(test::site_host() + ":443", closed.port());
    }
    AnnouncementCache cache;
    if (c.cache == Cache::Earlier) cache.replace(cleaned(earlier));
    if (c.cache == Cache::Empty) cache.replace({});

    // The call returns a list in every row, even when the fetch fails; there is no error for the
    // caller to handle.
    EXPECT_EQ(announcements(c.refresh, cache), list_of(c.answer));
    const auto after = cache.copy();
    if (c.cache_after) {
      ASSERT_TRUE(after);
      EXPECT_EQ(*after, list_of(*c.cache_after));
    } else {
      EXPECT_FALSE(after);
    }
    // An unreachable site sees no request, which is why those rows expect 0 although a fetch was
    // tried.
    EXPECT_EQ(site.server().requests().size() - before, c.requests);
    const auto log = test::updater_log_texts();
    if (c.log.empty()) {
      EXPECT_TRUE(log.empty());
    } else {
      ASSERT_EQ(log.size(), 1u);
      // Only the start is compared because the reason given for an unreachable site comes from the
      // network layer.
      EXPECT_TRUE(log[0].starts_with(c.log)) << log[0];
      if (!c.reply) {
        EXPECT_GT(log[0].size(), c.log.size());  // the network's reason follows
      }
    }
  }
}

TEST(Announcements, AnUnreadableBodyIsLoggedWithTheReadersPosition) {
  test::IsolatedHome home;
  test::FakeSite site;
  // The comma after 1 makes the body invalid JSON. The parser stops at the closing brace behind
  // it, which is the twelfth character of the second line.
  site.server().serve(std::string(kAnnouncementsPath), Reply::json("{\"announcements\": [\n  {\"id\": 1,}\n]}"));
  AnnouncementCache cache;
  EXPECT_TRUE(announcements(true, cache).empty());
  // An unreadable reply is a failed fetch, unlike a readable one without the list, so nothing is
  // stored.
  EXPECT_FALSE(cache.copy());
  const auto log = test::updater_log_texts();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("[сайт] объявления не получены: ")) << log[0];
  EXPECT_NE(log[0].find("line 2, column 12"), std::string::npos) << log[0];
}

TEST(FeedbackCommands, TheDispatcherDecodesRefreshAndAnswersThePageForm) {
  test::IsolatedHome home;
  test::FakeSite site;
  site.server().serve(std::string(kAnnouncementsPath),
                      Reply::json(R"({"announcements":[{"id":7,"title":"Новость","level":"warning"}]})"));
  Dispatcher dispatcher([](std::function<void()> job) { job(); });
  register_feedback_commands(dispatcher);
  auto call = [&](std::string name, json args) {
    Answer answer;
    EXPECT_TRUE(dispatcher.invoke({std::move(name), std::move(args), std::make_shared<RecordingResponder>(answer)}));
    EXPECT_EQ(answer.count, 1);
    return answer;
  };
  // Filling the shared cache with an empty list settles the starting point: left unfilled, the
  // first call below would go to the site.
  announcement_cache().replace({});
  EXPECT_EQ(call("announcements", {{"refresh", nullptr}}).value, "[]");  // null is false: the cache answers
  EXPECT_EQ(site.server().count(kAnnouncementsPath), 0u);
  // The text is compared whole, so it pins the order of the keys and the defaults for fields the
  // site left out, such as an empty body and a null link.
  EXPECT_EQ(call("announcements", {{"refresh", true}}).value,
            R"([{"id":7,"title":"Новость","body":"","level":"warning","pinned":false,"link":null,)"
            R"("createdAt":"","updatedAt":""}])");
  EXPECT_TRUE(call("announcements", {{"refresh", "yes"}}).error->starts_with("invalid args `refresh`"));
  // The rejected "yes" adds no request; the one counted is from the refresh.
  EXPECT_EQ(site.server().count(kAnnouncementsPath), 1u);

  EXPECT_EQ(call("send_feedback", {{"category", "bug"}, {"message", "Игра вылетает"}, {"nickname", "Игрок"}}).value,
            "1");
  EXPECT_EQ(call("send_feedback", {{"category", "bug"}, {"message", "Игра"}, {"nickname", "Игрок"}}).error,
            "Напишите чуть подробнее.");
  // The nickname may be empty but its key must be present.
  EXPECT_TRUE(call("send_feedback", {{"category", "bug"}, {"message", "Игра вылетает"}})
                  .error->starts_with("invalid args `nickname` for command `send_feedback`"));
  // Of the three calls only the first reached the site: the second fails the length check with
  // four letters, the third fails decoding.
  EXPECT_EQ(site.post_count(), 1u);
  announcement_cache().replace({});
}

}  // namespace
}  // namespace zelvik

/*
 * Checks how a JSON document is downloaded: which failures are tried again, how long the waits
 * are, how large a body may be and what the error says. fetch_json makes up to three attempts, and
 * read_body_limited stops a body that goes over its limit. A local server plays a set list of
 * replies while RecordingSleep notes the waits instead of sleeping, so each case can be checked by
 * its requests, its waits and its result.
 */
#include "engine/core/json/json_fetch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/json/strict_json.hpp"
#include "engine/core/net/http_client_cache.hpp"
#include "support/servers/closed_port.hpp"
#include "support/servers/fixture_server.hpp"

namespace zelvik {
namespace {

using namespace std::chrono_literals;
using test::FixtureServer;
using test::HttpTestScope;
using test::Reply;

constexpr uint64_t kMiB = 1024 * 1024;

// Records the waits between attempts instead of waiting.
struct RecordingSleep {
  std::vector<std::chrono::milliseconds> waits;
  // The returned function writes into this object, so the object has to live until the fetch is
  // over.
  JsonFetchSeams seams() {
    return {.sleep = [this](std::chrono::milliseconds wait) { waits.push_back(wait); }};
  }
};

// The two quotes count towards the size, so the result is a valid JSON string of exactly size
// bytes. size has to be at least 2, or the unsigned subtraction wraps round.
std::string json_string_of_size(uint64_t size) { return '"' + std::string(size - 2, 'a') + '"'; }

TEST(FetchJson, RetriesTransientFailuresWithGrowingWaits) {
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    size_t requests;
    std::vector<std::chrono::milliseconds> waits;
    std::string error;  // empty for success; "{url}" stands for the URL
  };
  // One MiB over the limit of 16 MiB. The content does not matter, as reading stops before it can
  // be parsed.
  std::string big(17 * kMiB, ' ');
  // Three attempts have two waits between them, 400 ms and then 800 ms. A 404 and a declared
  // length over the limit end the fetch after one request, while 429, 5xx, a cut body and text
  // that is not valid JSON are tried again. The NUL case gives its length, 11 bytes of document,
  // the NUL and 7 more, because a plain C string would end at the NUL.
  const Case cases[] = {
      {"503 twice, then the document",
       {Reply::text(503, "busy"), Reply::text(503, "busy"), Reply::json(R"({"ok":true})")},
       3,
       {400ms, 800ms},
       ""},
      {"404 is final", {Reply::text(404, "no")}, 1, {}, "404 Not Found от {url}"},
      {"429 is retried", {Reply::text(429, "slow down"), Reply::json("[]")}, 2, {400ms}, ""},
      {"5xx three times",
       {Reply::text(500, "x"), Reply::text(502, "x"), Reply::text(504, "x")},
       3,
       {400ms, 800ms},
       "504 Gateway Timeout от {url}"},
      {"HTML instead of JSON", {Reply::text(200, "<html></html>")}, 3, {400ms, 800ms}, "неожиданный ответ: "},
      {"nested deeper than the readers' limit",
       {Reply::json(std::string(kJsonMaxDepth + 1, '[') + std::string(kJsonMaxDepth + 1, ']'))},
       3,
       {400ms, 800ms},
       "неожиданный ответ: nested deeper than 512 levels"},
      {"text after a NUL byte",
       {Reply::json(std::string("{\"ok\":true}\0garbage", 19))},
       3,
       {400ms, 800ms},
       "неожиданный ответ: NUL byte"},
      {"a declared 17 MiB is refused at once",
       {Reply{.body = "{}", .declared_length = 17 * kMiB}},
       1,
       {},
       "ответ больше 16 МБ — {url}"},
      {"17 MiB without a length counts as cut off",
       {Reply{.body = big, .chunked = true}},
       3,
       {400ms, 800ms},
       "ответ оборвался: ответ больше 16 МБ — {url}"},
      {"a cut connection",
       {Reply{.body = std::string(1000, ' '), .cut_at = 10}},
       3,
       {400ms, 800ms},
       "ответ оборвался: нет связи ("},
      {"exactly 16 MiB without a length",
       {Reply{.body = json_string_of_size(16 * kMiB), .chunked = true}},
       1,
       {},
       ""},
      {"exactly 16 MiB with a length", {Reply{.body = json_string_of_size(16 * kMiB)}}, 1, {}, ""},
  };
  HttpTestScope scope;
  for (const Case& c : cases) {
    // A new server for each case, so the request count starts from zero and no replies are left
    // over.
    FixtureServer server;
    server.serve_sequence("/doc.json", c.replies);
    std::string url = server.url("/doc.json");
    RecordingSleep sleep;
    auto document = fetch_json(url, sleep.seams());
    EXPECT_EQ(server.count("/doc.json"), c.requests) << c.name;
    EXPECT_EQ(sleep.waits, c.waits) << c.name;
    if (c.error.empty()) {
      EXPECT_TRUE(document) << c.name << ": " << document.error();
      continue;
    }
    ASSERT_FALSE(document) << c.name;
    std::string expected = c.error;
    // An error with "{url}" is known in full and compared whole. The others hold text from the
    // parser or the network in the middle, so only their start and the address at their end are
    // checked.
    if (auto at = expected.find("{url}"); at != std::string::npos) {
      expected.replace(at, 5, url);
      EXPECT_EQ(document.error(), expected) << c.name;
    } else {
      EXPECT_TRUE(document.error().starts_with(expected)) << c.name << ": " << document.error();
      EXPECT_TRUE(document.error().ends_with(" — " + url)) << c.name << ": " << document.error();
    }
  }
}

TEST(FetchJson, TransportFailuresNameTheNetworkErrorAndTheUrl) {
  HttpTestScope scope;
  test::ClosedPort closed;
  // Nothing listens on this port, so the connection fails before any TLS or HTTP is spoken.
  std::string url = "https://127.0.0.1:" + std::to_string(closed.port()) + "/doc.json";
  RecordingSleep sleep;
  auto document = fetch_json(url, sleep.seams());
  ASSERT_FALSE(document);
  EXPECT_TRUE(document.error().starts_with("нет связи (")) << document.error();
  EXPECT_TRUE(document.error().ends_with(
      " — соединение не установилось: проверь брандмауэр, VPN и антивирус) — " + url))
      << document.error();
  // A failed connection counts as passing trouble and gets all three attempts.
  EXPECT_EQ(sleep.waits, (std::vector<std::chrono::milliseconds>{400ms, 800ms}));
}

TEST(ReadBodyLimited, AcceptsExactlyTheLimitAndNamesItInWholeUnits) {
  EXPECT_EQ(body_limit_text(16 * kMiB), "ответ больше 16 МБ");
  EXPECT_EQ(body_limit_text(kMiB), "ответ больше 1 МБ");
  // The unit is rounded down to a whole number, so 1.5 MiB reads as 1; sizes below one MiB are
  // given in KB instead.
  EXPECT_EQ(body_limit_text(kMiB + kMiB / 2), "ответ больше 1 МБ");
  EXPECT_EQ(body_limit_text(512 * 1024), "ответ больше 512 КБ");
  EXPECT_EQ(body_limit_text(64 * 1024), "ответ больше 64 КБ");

  HttpTestScope scope;
  FixtureServer server;
  constexpr uint64_t kLimit = 64 * 1024;
  // Pieces of 1000 bytes do not divide the limit of 65536: the last piece of "/exact" has 536
  // bytes and that of "/over" 537. The limit is therefore met inside a piece, and one byte
  // decides.
  server.serve("/exact", Reply{.body = std::string(kLimit, 'x'), .chunked = true, .piece_size = 1000});
  server.serve("/over", Reply{.body = std::string(kLimit + 1, 'x'), .chunked = true, .piece_size = 1000});
  server.serve("/declared", Reply{.body = std::string(kLimit + 1, 'x')});

  auto exact = http_client()->send({.url = server.url("/exact")});
  ASSERT_TRUE(exact);
  auto body = read_body_limited(*exact, kLimit);
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(body->size(), kLimit);

  // The first reply shows its size only while it is read, the second states it up front; both have
  // to give the same error.
  for (const char* path : {"/over", "/declared"}) {
    auto response = http_client()->send({.url = server.url(path)});
    ASSERT_TRUE(response);
    EXPECT_EQ(read_body_limited(*response, kLimit), fail("ответ больше 64 КБ")) << path;
  }
}

}  // namespace
}  // namespace zelvik

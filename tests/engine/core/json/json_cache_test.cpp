/*
 * Checks the ways of getting a JSON document that has a copy on disk, which differ in whether the
 * network or the copy is asked first. A successful download rewrites the copy, and the copy stands
 * in when the network fails, but not when the caller has cancelled. The fixture serves one address
 * from a local server and keeps the copy in a temporary folder. Seams replaces the waits and
 * counts finished background refreshes, so a test can wait for one before it reads the file.
 */
#include "engine/core/json/json_cache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/files/temp_dir.hpp"
#include "support/servers/fixture_server.hpp"

namespace zelvik {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FixtureServer;
using test::HttpTestScope;
using test::Reply;

// The two documents differ in content, so comparing a result with them tells which source it came
// from.
const json kFresh = json::parse(R"({"latest":{"release":"1.21.1"},"from":"network"})");
const json kCached = json::parse(R"({"latest":{"release":"1.20.4"},"from":"cache"})");

// Detached refreshes run on the worker pool as in the product; the test learns
// when each has finished, and fakes the bounded wait.
struct Seams {
  // Guards finished, which pool threads raise and the test thread reads.
  std::mutex mutex;
  std::condition_variable changed;
  int finished = 0;
  // One entry for each bounded wait asked for; an empty list means that no refresh was waited for.
  std::vector<std::chrono::milliseconds> limits;
  bool in_time = true;  // false: the wait runs out at once

  // The functions hold a pointer to this object, so it has to outlive the jobs posted through
  // them.
  JsonFetchSeams make() {
    return {.sleep = [](std::chrono::milliseconds) {},
            .wait =
                [this](const std::shared_future<void>& done, std::chrono::milliseconds limit) {
                  limits.push_back(limit);
                  if (!in_time) return false;
                  // Waits for as long as the refresh takes, so a slow machine cannot turn an
                  // in-time case into a late one.
                  done.wait();
                  return true;
                },
            .post =
                [this](std::function<void()> job) {
                  post_to_worker_pool([this, job = std::move(job)] {
                    // The count goes up only after the job has returned, so whatever the job
                    // writes to the copy is done by the time wait_finished sees it.
                    job();
                    {
                      std::lock_guard lock(mutex);
                      ++finished;
                    }
                    changed.notify_all();
                  });
                }};
  }
  // n is the total since the object was made, not the number of further jobs.
  void wait_finished(int n) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return finished >= n; });
  }
};

// The order of the members matters: cache is built from dir and url from server, so each has to
// come after its source.
struct CacheFixture : ::testing::Test {
  HttpTestScope scope;
  FixtureServer server;
  test::TempDir dir;
  std::filesystem::path cache = dir / "cache" / "manifest.json";
  std::string url = server.url("/manifest.json");
  Seams seams;

  void SetUp() override { std::filesystem::create_directories(cache.parent_path()); }
  void serve_fresh() { server.serve("/manifest.json", Reply::json(kFresh.dump())); }
  void serve_down() { server.serve("/manifest.json", Reply::text(503, "down")); }
  void write_cache(const std::string& text) { test::write_file(cache, text); }
  // Counts over the whole test, so a test that loops has to compare with the count before its
  // step.
  size_t requests() const { return server.count("/manifest.json"); }
};

TEST_F(CacheFixture, FetchJsonCachedFallsBackToTheCopyOnlyWhenTheNetworkFails) {
  serve_fresh();
  EXPECT_EQ(fetch_json_cached(url, cache, seams.make()), kFresh);
  EXPECT_EQ(test::read_file(cache), kFresh.dump(2));  // rewritten, pretty, no final line break

  // A 503 is retried before it counts as failed; the sleep in Seams does nothing, so the retries
  // cost no time.
  serve_down();
  write_cache(kCached.dump());
  EXPECT_EQ(fetch_json_cached(url, cache, seams.make()), kCached);

  // An empty or malformed copy is treated like a missing one, and the error then says that there
  // is no offline copy either.
  for (const char* broken : {"", "{not json"}) {
    write_cache(broken);
    EXPECT_EQ(fetch_json_cached(url, cache, seams.make()),
              fail("503 Service Unavailable от " + url + " (и нет офлайн-кэша)"));
  }
  std::filesystem::remove(cache);
  EXPECT_EQ(fetch_json_cached(url, cache, seams.make()),
            fail("503 Service Unavailable от " + url + " (и нет офлайн-кэша)"));
}

TEST_F(CacheFixture, JsonCacheFirstAsksTheNetworkOnlyWithoutAReadableCopy) {
  serve_fresh();
  write_cache(kCached.dump());
  EXPECT_EQ(json_cache_first(url, cache, seams.make()), kCached);
  EXPECT_EQ(requests(), 0u);

  // A broken copy leads to one download, which also repairs the file. The call after it is served
  // from disk, so the count stays at 1.
  write_cache("{not json");
  EXPECT_EQ(json_cache_first(url, cache, seams.make()), kFresh);
  EXPECT_EQ(requests(), 1u);
  EXPECT_EQ(json_cache_first(url, cache, seams.make()), kFresh);  // now from the new copy
  EXPECT_EQ(requests(), 1u);
}

TEST_F(CacheFixture, JsonPreferFreshTakesAQuickRefreshAndOtherwiseTheCopy) {
  serve_fresh();
  EXPECT_EQ(json_prefer_fresh(url, cache, seams.make()), kFresh);  // no copy: a plain fetch
  EXPECT_TRUE(seams.limits.empty());

  write_cache(kCached.dump());
  EXPECT_EQ(json_prefer_fresh(url, cache, seams.make()), kFresh);
  // Still a single entry: the call without a copy added none, and this one asked for 4 s.
  EXPECT_EQ(seams.limits, (std::vector<std::chrono::milliseconds>{4s}));
  EXPECT_EQ(json::parse(test::read_file(cache)), kFresh);

  // A 404 is not retried, so the refresh fails after one request and leaves the copy alone.
  server.serve("/manifest.json", Reply::text(404, "gone"));
  write_cache(kCached.dump());
  EXPECT_EQ(json_prefer_fresh(url, cache, seams.make()), kCached);  // a failed refresh
  // The two calls that found a copy each posted a refresh. Both have to be over before the file is
  // read, or a late write could go unseen.
  seams.wait_finished(2);
  EXPECT_EQ(json::parse(test::read_file(cache)), kCached);
}

TEST_F(CacheFixture, ASlowRefreshOutlivesItsCallerAndStillRewritesTheCopy) {
  // The handler waits at this gate, so the test decides when the answer leaves the server.
  auto release = server.make_gate();
  server.route("/manifest.json", [&](const test::FixtureRequest&) {
    release->wait();
    return Reply::json(kFresh.dump());
  });
  write_cache(kCached.dump());
  seams.in_time = false;  // the 4 s run out before the server answers
  {
    std::string caller_url = url;  // the caller's own values end with this scope
    std::filesystem::path caller_cache = cache;
    EXPECT_EQ(json_prefer_fresh(caller_url, caller_cache, seams.make()), kCached);
  }
  // Once the request has arrived, the refresh is known to be under way, and the unchanged file
  // shows that it has not written yet.
  ASSERT_TRUE(server.wait_for_count("/manifest.json", 1));
  EXPECT_EQ(json::parse(test::read_file(cache)), kCached);
  // The gate has to open before the wait below, because the refresh is held until the server
  // answers.
  release->open();
  seams.wait_finished(1);
  EXPECT_EQ(json::parse(test::read_file(cache)), kFresh);
}

// A launch cancelled while its document is on the way: the request stops
// within a fraction of a second whether the server has not begun its answer
// or is half-way through it, nothing is asked again, and neither the copy
// nor a stale one stands in for it.
TEST_F(CacheFixture, ACancelStopsAHeldFetchAtOnceAndTakesNoCopy) {
  using Fetch =
      std::function<Result<json>(const std::string&, const std::filesystem::path&, const JsonFetchSeams&)>;
  // Gives the three functions one signature so that one loop can run them; fetch_json has no copy
  // and ignores the path.
  const struct {
    const char* name;
    Fetch fetch;
  } fetches[] = {
      {"fetch_json", [](const std::string& u, const std::filesystem::path&,
                        const JsonFetchSeams& s) { return fetch_json(u, s); }},
      {"fetch_json_cached", [](const std::string& u, const std::filesystem::path& c,
                               const JsonFetchSeams& s) { return fetch_json_cached(u, c, s); }},
      {"json_prefer_fresh", [](const std::string& u, const std::filesystem::path& c,
                               const JsonFetchSeams& s) { return json_prefer_fresh(u, c, s); }},
  };
  for (const bool answer_begun : {false, true}) {
    for (const auto& f : fetches) {
      const std::string name = std::string(f.name) + (answer_begun ? ", mid-answer" : ", before the answer");
      // A new server for each case, so the count of 1 checked below belongs to this fetch alone.
      FixtureServer held_server;
      const std::string held_url = held_server.url("/manifest.json");
      if (answer_begun) {
        Reply half = Reply::json(kFresh.dump());
        // The body stops after 5 bytes at a gate that this test does not open, so the fetch cannot
        // succeed and has to end by the cancel.
        half.pause_at = 5;
        half.resume = held_server.make_gate();
        held_server.serve("/manifest.json", half);
      } else {
        held_server.serve("/manifest.json", Reply::json(kFresh.dump()));
        held_server.hold([](const test::FixtureRequest&) { return true; });
      }
      write_cache(kCached.dump());
      std::atomic<bool> cancel{false};
      std::chrono::steady_clock::time_point raised;
      // Cancels only after the request has reached the server. An earlier cancel could stop the
      // fetch before it asked, and the count would then be 0.
      std::thread raiser([&] {
        if (answer_begun) {
          held_server.wait_for_count("/manifest.json", 1);
        } else {
          held_server.wait_for_holding(1);
        }
        // Taken before the flag is set, so the measured time covers the whole reaction to the
        // cancel.
        raised = std::chrono::steady_clock::now();
        cancel = true;
      });
      const auto fetched =
          f.fetch(held_url, cache, {.sleep = [](std::chrono::milliseconds) {}, .cancel = &cancel});
      const auto ended = std::chrono::steady_clock::now();
      // raised is written by the other thread, so it may be read only after the join.
      raiser.join();
      EXPECT_EQ(fetched, fail("Запуск отменён")) << name;
      EXPECT_LT(ended - raised, 1s) << name;
      EXPECT_EQ(held_server.count("/manifest.json"), 1u) << name;
      // The valid copy was there all along, yet it was neither returned nor rewritten.
      EXPECT_EQ(test::read_file(cache), kCached.dump()) << name;
    }
  }
}

TEST_F(CacheFixture, JsonWithMaxAgeUsesAYoungCopyWithoutAnyRequest) {
  serve_fresh();
  struct Case {
    const char* name;
    std::chrono::hours age;  // negative: modified in the future
    json expected;
    size_t requests;
  };
  // The age is taken a moment before the call, so the "exactly six hours" copy is at least six
  // hours old when judged and no longer counts as young. An age of -1h puts the file's time one
  // hour ahead, and such a copy is not trusted either.
  const Case cases[] = {
      {"five hours old", 5h, kCached, 0},
      {"seven hours old", 7h, kFresh, 1},
      {"exactly six hours old", 6h, kFresh, 1},
      {"modified in the future", -1h, kFresh, 1},
  };
  for (const Case& c : cases) {
    // Written anew for each case, since a download in the case before has replaced the text and
    // the time.
    write_cache(kCached.dump());
    std::filesystem::last_write_time(cache, std::filesystem::file_time_type::clock::now() - c.age);
    size_t before = requests();
    EXPECT_EQ(json_with_max_age(url, cache, 6h, seams.make()), c.expected) << c.name;
    EXPECT_EQ(requests() - before, c.requests) << c.name;
  }
  std::filesystem::remove(cache);
  EXPECT_EQ(json_with_max_age(url, cache, 6h, seams.make()), kFresh);
}

}  // namespace
}  // namespace zelvik

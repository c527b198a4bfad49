#include "engine/core/json/json_cache.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "support/fixture_server.hpp"
#include "support/temp_dir.hpp"

namespace zelvik {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FixtureServer;
using test::HttpTestScope;
using test::Reply;

const json kFresh = json::parse(R"({"latest":{"release":"1.21.1"},"from":"network"})");
const json kCached = json::parse(R"({"latest":{"release":"1.20.4"},"from":"cache"})");

// Detached refreshes run on the worker pool as in the product; the test learns
// when each has finished, and fakes the bounded wait.
struct Seams {
  std::mutex mutex;
  std::condition_variable changed;
  int finished = 0;
  std::vector<std::chrono::milliseconds> limits;
  bool in_time = true;  // false: the wait runs out at once

  JsonFetchSeams make() {
    return {.sleep = [](std::chrono::milliseconds) {},
            .wait =
                [this](const std::shared_future<void>& done, std::chrono::milliseconds limit) {
                  limits.push_back(limit);
                  if (!in_time) return false;
                  done.wait();
                  return true;
                },
            .post =
                [this](std::function<void()> job) {
                  post_to_worker_pool([this, job = std::move(job)] {
                    job();
                    {
                      std::lock_guard lock(mutex);
                      ++finished;
                    }
                    changed.notify_all();
                  });
                }};
  }
  void wait_finished(int n) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return finished >= n; });
  }
};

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
  size_t requests() const { return server.count("/manifest.json"); }
};

TEST_F(CacheFixture, FetchJsonCachedFallsBackToTheCopyOnlyWhenTheNetworkFails) {
  serve_fresh();
  EXPECT_EQ(fetch_json_cached(url, cache, seams.make()), kFresh);
  EXPECT_EQ(test::read_file(cache), kFresh.dump(2));  // rewritten, pretty, no final line break

  serve_down();
  write_cache(kCached.dump());
  EXPECT_EQ(fetch_json_cached(url, cache, seams.make()), kCached);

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
  EXPECT_EQ(seams.limits, (std::vector<std::chrono::milliseconds>{4s}));
  EXPECT_EQ(json::parse(test::read_file(cache)), kFresh);

  server.serve("/manifest.json", Reply::text(404, "gone"));
  write_cache(kCached.dump());
  EXPECT_EQ(json_prefer_fresh(url, cache, seams.make()), kCached);  // a failed refresh
  seams.wait_finished(2);
  EXPECT_EQ(json::parse(test::read_file(cache)), kCached);
}

TEST_F(CacheFixture, ASlowRefreshOutlivesItsCallerAndStillRewritesTheCopy) {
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
  ASSERT_TRUE(server.wait_for_count("/manifest.json", 1));
  EXPECT_EQ(json::parse(test::read_file(cache)), kCached);
  release->open();
  seams.wait_finished(1);
  EXPECT_EQ(json::parse(test::read_file(cache)), kFresh);
}

TEST_F(CacheFixture, JsonWithMaxAgeUsesAYoungCopyWithoutAnyRequest) {
  serve_fresh();
  struct Case {
    const char* name;
    std::chrono::hours age;  // negative: modified in the future
    json expected;
    size_t requests;
  };
  const Case cases[] = {
      {"five hours old", 5h, kCached, 0},
      {"seven hours old", 7h, kFresh, 1},
      {"exactly six hours old", 6h, kFresh, 1},
      {"modified in the future", -1h, kFresh, 1},
  };
  for (const Case& c : cases) {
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

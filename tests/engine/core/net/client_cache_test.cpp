#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "engine/core/net/http_client_cache.hpp"
#include "engine/core/net/network_error.hpp"
#include "support/closed_port.hpp"
#include "support/fixture_server.hpp"
#include "support/temp_dir.hpp"

namespace zelvik {
namespace {

using namespace std::chrono_literals;
using test::FixtureServer;
using test::Reply;

struct FakeSources {
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1h;
  std::string key;
  int reads = 0;

  HttpClientSources sources() {
    return {.now = [this] { return now; },
            .proxy_key =
                [this] {
                  ++reads;
                  return key;
                }};
  }
};

HttpTestSettings trusting_test_ca() { return {.routes = {}, .extra_ca_pem = test::test_ca().pem()}; }

TEST(HttpClientCache, LooksAtTheProxyAtMostEveryFiveSecondsAndRebuildsOnAChange) {
  FakeSources fake;
  HttpClientCache cache(fake.sources());
  auto first = cache.get();
  EXPECT_EQ(fake.reads, 1);

  fake.now += 1s;
  EXPECT_EQ(cache.get(), first);
  EXPECT_EQ(fake.reads, 1);  // within 5 s: nothing read

  fake.now -= 10s;  // a clock that reads earlier than the last check
  EXPECT_EQ(cache.get(), first);
  EXPECT_EQ(fake.reads, 1);

  fake.now += 15s;  // 6 s after the last check: read again, same key, same client
  EXPECT_EQ(cache.get(), first);
  EXPECT_EQ(fake.reads, 2);

  struct Step {
    std::string key;
    std::optional<std::string> proxy;
  };
  const Step steps[] = {
      {"\n", ""},  // switched on without a server: still a different key
      {"http://127.0.0.1:3128\nlocalhost", "http://127.0.0.1:3128"},
      {"http://127.0.0.1:3128\nlocalhost,example.test", "http://127.0.0.1:3128"},
      {"", std::nullopt},
  };
  auto previous = first;
  for (const Step& step : steps) {
    fake.key = step.key;
    fake.now += 6s;
    auto next = cache.get();
    EXPECT_NE(next, previous) << "key " << step.key;
    ASSERT_EQ(next->settings().proxy.has_value(), step.proxy.has_value()) << "key " << step.key;
    if (step.proxy) {
      EXPECT_EQ(next->settings().proxy->server, *step.proxy);
    }
    previous = next;
  }
  EXPECT_EQ(previous.use_count(), 2);  // the cache's reference and ours; the old clients are gone
}

TEST(HttpClientCache, ThePickedProxyCarriesTheRequestsUnlessBypassed) {
  FixtureServer server;
  server.serve("/", Reply::text(200, "direct"));
  test::ClosedPort proxy;
  std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());

  FakeSources fake;
  fake.key = proxy_url + "\n";
  HttpClientCache cache(fake.sources());
  cache.set_test_settings(trusting_test_ca());
  auto through_proxy = cache.get()->send({.url = server.url("/")});
  ASSERT_FALSE(through_proxy);
  EXPECT_TRUE(through_proxy.error().connect);
  EXPECT_EQ(server.count("/"), 0u);

  fake.key = proxy_url + "\n127.0.0.1";
  fake.now += 6s;
  auto bypassed = cache.get()->send({.url = server.url("/")});
  ASSERT_TRUE(bypassed) << network_error_text(bypassed.error());
  EXPECT_EQ(server.count("/"), 1u);
}

TEST(HttpClientCache, ABrokenProxyIsDroppedButNeverTheRedirectRule) {
  FixtureServer server;
  server.serve("/start", Reply::redirect("http://127.0.0.1:1/plain"));
  FakeSources fake;
  fake.key = "http://proxy host:3128\n";  // not a URL
  HttpClientCache cache(fake.sources());
  cache.set_test_settings(trusting_test_ca());
  auto client = cache.get();
  ASSERT_TRUE(client->usable());
  EXPECT_FALSE(client->settings().proxy.has_value());
  auto refused = client->send({.url = server.url("/start")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(network_error_text(refused.error()), "нет связи (перенаправление не на https)");
}

TEST(HttpClientCache, WhenNoClientCanBeBuiltRequestsFailWithTheNetworkText) {
  FakeSources fake;
  HttpClientCache cache(fake.sources());
  cache.set_test_settings({.routes = {}, .extra_ca_pem = "not a certificate"});
  auto client = cache.get();
  EXPECT_FALSE(client->usable());
  auto failed = client->send({.url = "https://127.0.0.1:1/"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(network_error_text(failed.error()),
            "нет связи (не удалось подготовить HTTPS-клиент: the extra trusted authorities are "
            "not PEM)");
  cache.get();
  EXPECT_EQ(fake.reads, 2);  // the stand-in is not kept: the next call tries again
}

TEST(HttpClientCache, RoutesNamedHostsToLoopbackWithTheirOwnCertificateNames) {
  FixtureServer server(FixtureServer::Options{.ca = nullptr, .host_names = {"meta.zelvik.test"}});
  server.serve("/v1/index.json", Reply::json("{}"));
  test::HttpTestScope scope;
  scope.route("meta.zelvik.test:443", server.port());
  auto response = http_client()->send({.url = "https://meta.zelvik.test/v1/index.json"});
  ASSERT_TRUE(response) << network_error_text(response.error());
  EXPECT_EQ(response->status(), 200);
  EXPECT_EQ(server.requests().at(0).header("Host"), "meta.zelvik.test");
  EXPECT_EQ(http_client(), http_client());
}

TEST(ProxyKey, IsBuiltFromTheStandardProxyVariables) {
  struct Case {
    std::optional<std::string> https_lower, https_upper, all_lower, all_upper, no_lower, no_upper;
    std::string key;
  };
  const Case cases[] = {
      {{}, {}, {}, {}, {}, {}, ""},
      {{}, {}, {}, {}, "localhost", {}, ""},
      {"http://p:1", "http://q:2", {}, {}, {}, {}, "http://p:1\n"},
      {"", "http://q:2", {}, {}, {}, "a,b", "http://q:2\na,b"},
      {{}, {}, "socks5://s:3", "http://t:4", "x", "y", "socks5://s:3\nx"},
      {{}, {}, {}, "http://t:4", {}, {}, "http://t:4\n"},
  };
  for (const Case& c : cases) {
    test::ScopedEnv a("https_proxy", c.https_lower), b("HTTPS_PROXY", c.https_upper),
        d("all_proxy", c.all_lower), e("ALL_PROXY", c.all_upper), f("no_proxy", c.no_lower),
        g("NO_PROXY", c.no_upper);
    EXPECT_EQ(proxy_key_from_env(), c.key);
  }
}

}  // namespace
}  // namespace zelvik

#ifndef _WIN32
#include <gio/gio.h>
#endif
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/net/http_client_cache.hpp"
#include "engine/core/net/network_error.hpp"
#include "platform/desktop_proxy.hpp"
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

// A proxy the system names that the client cannot use is a failure of every
// request, named, and never a silent direct connection.
TEST(HttpClientCache, AnUnusableProxyFailsTheRequestsAndNeverGoesDirect) {
  FixtureServer server;
  server.serve("/", Reply::text(200, "direct"));
  FakeSources fake;
  fake.key = "http://proxy host:3128\n";  // not a URL
  HttpClientCache cache(fake.sources());
  cache.set_test_settings(trusting_test_ca());
  auto client = cache.get();
  EXPECT_FALSE(client->usable());
  auto refused = client->send({.url = server.url("/")});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(network_error_text(refused.error())
                  .starts_with("нет связи (не удалось подготовить HTTPS-клиент: proxy address 'http://proxy host:3128': "))
      << network_error_text(refused.error());
  EXPECT_EQ(server.count("/"), 0u);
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

#ifndef _WIN32
// A GNOME desktop whose settings send https through a proxy that refuses
// every connection; the shared client follows them. GIO chooses its settings
// backend and its proxy resolver once per process, so this runs in a fresh one.
// (Linux's desktop: Windows keeps its proxy in the registry.)
[[noreturn]] void request_under_a_desktop_proxy() {
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
  bool carried = false;
  {
    test::ClosedPort proxy;
    GSettings* mode = g_settings_new("org.gnome.system.proxy");
    g_settings_set_string(mode, "mode", "manual");
    GSettings* https = g_settings_new("org.gnome.system.proxy.https");
    g_settings_set_string(https, "host", "127.0.0.1");
    g_settings_set_int(https, "port", proxy.port());
    g_object_unref(https);
    g_object_unref(mode);

    FixtureServer server;
    server.serve("/", Reply::text(200, "direct"));
    test::HttpTestScope scope;
    auto response = http_client()->send({.url = server.url("/")});
    if (response) std::fprintf(stderr, "answered %d directly\n", response->status());
    carried = !response && response.error().connect && server.count("/") == 0;
  }
  std::exit(carried ? 0 : 1);
}

TEST(HttpClientCacheDeathTest, TheDesktopsProxyCarriesTheRequests) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(request_under_a_desktop_proxy(), testing::ExitedWithCode(0), "");
}

// The desktop (libproxy, from http_proxy and no_proxy: the variables the
// client itself reads are unset) sends requests through a proxy (one that
// refuses every connection) except to "zelvikrp.ru" itself: the site goes
// direct and the account server under it through the proxy, as GIO answers
// for each, where no_proxy's own rule for the client would send both direct.
[[noreturn]] void requests_under_a_desktop_bypass() {
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "NO_PROXY"}) unsetenv(name);
  unsetenv("XDG_CURRENT_DESKTOP");
  setenv("GSETTINGS_BACKEND", "memory", 1);
  bool routed = false;
  {
    test::ClosedPort proxy;
    setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
    setenv("no_proxy", "zelvikrp.ru", 1);
    FixtureServer server(FixtureServer::Options{.host_names = {"zelvikrp.ru", "id.zelvikrp.ru"}});
    server.serve("/", Reply::text(200, "direct"));
    test::HttpTestScope scope;
    scope.route("zelvikrp.ru:443", server.port());
    scope.route("id.zelvikrp.ru:443", server.port());
    auto site = http_client()->send({.url = "https://zelvikrp.ru/"});
    auto account = http_client()->send({.url = "https://id.zelvikrp.ru/"});
    if (!site) std::fprintf(stderr, "the site: %s\n", network_error_text(site.error()).c_str());
    if (account) std::fprintf(stderr, "the account server answered %d directly\n", account->status());
    routed = site && site->status() == 200 && !account && account.error().connect && server.count("/") == 1;
  }
  std::exit(routed ? 0 : 1);
}

TEST(HttpClientCacheDeathTest, EachHostGoesWhereTheDesktopSendsIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(requests_under_a_desktop_bypass(), testing::ExitedWithCode(0), "");
}

// GNOME's automatic mode with a proxy script and no helper to run it: GIO
// answers with an address no client can use. The requests fail, saying so,
// and none goes direct.
[[noreturn]] void request_under_an_unusable_desktop_answer() {
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
  GSettings* mode = g_settings_new("org.gnome.system.proxy");
  g_settings_set_string(mode, "mode", "auto");
  g_settings_set_string(mode, "autoconfig-url", "http://127.0.0.1:1/proxy.pac");
  g_object_unref(mode);
  const auto answer = platform::desktop_proxies_for("https://id.zelvikrp.ru/");
  for (const auto& proxy : answer) std::fprintf(stderr, "the desktop answered %s\n", proxy.c_str());
  FixtureServer server;
  server.serve("/", Reply::text(200, "direct"));
  test::HttpTestScope scope;
  auto response = http_client()->send({.url = server.url("/")});
  if (response) std::fprintf(stderr, "answered %d directly\n", response->status());
  const bool refused = !response && server.count("/") == 0 &&
                       network_error_text(response.error()).starts_with("нет связи (не удалось подготовить HTTPS-клиент: ");
  if (!response) std::fprintf(stderr, "%s\n", network_error_text(response.error()).c_str());
  std::exit(refused ? 0 : 1);
}

TEST(HttpClientCacheDeathTest, AnUnusableDesktopAnswerFailsTheRequests) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(request_under_an_unusable_desktop_answer(), testing::ExitedWithCode(0), "");
}
#endif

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
      {{}, "http://q:2", {}, {}, {}, "a,b", "http://q:2\na,b"},
  };
  for (const Case& c : cases) {
#ifdef _WIN32
    // Windows' variables are one whatever the case of their names: a row
    // that gives both spellings a value cannot be set up there.
    if ((c.https_lower && c.https_upper) || (c.all_lower && c.all_upper) || (c.no_lower && c.no_upper)) continue;
#endif
    test::ScopedEnv a("https_proxy", c.https_lower), b("HTTPS_PROXY", c.https_upper),
        d("all_proxy", c.all_lower), e("ALL_PROXY", c.all_upper), f("no_proxy", c.no_lower),
        g("NO_PROXY", c.no_upper);
    EXPECT_EQ(proxy_key_from_env(), c.key);
  }
}

// The desktop is asked about each of the launcher's hosts; each goes where
// its own answer says, matched exactly, and any other host follows the first
// proxy named.
TEST(ProxyKey, IsBuiltFromTheDesktopsAnswersForTheLaunchersHosts) {
  using Answers = std::vector<std::string>;
  using Routes = std::vector<std::pair<std::string, std::string>>;
  auto everywhere = [](Answers answer) { return [answer](const std::string&) { return answer; }; };
  auto community_direct = [](const std::string& url) {
    return url.find("zelvikrp.ru") != std::string::npos ? Answers{"direct://"}
                                                        : Answers{"http://p.example:8080"};
  };
  auto vendor_apart = [](const std::string& url) {
    return url.find("mojang.com") != std::string::npos || url.find("minecraft.net") != std::string::npos
               ? Answers{"http://vendor:3128"}
               : Answers{"socks://s:1080", "direct://"};
  };
  const struct {
    const char* name;
    std::function<Answers(const std::string&)> desktop;
    std::optional<std::string> key;
    Routes routes;  // where requests to these hosts go ("" direct)
  } cases[] = {
      {"every host direct", everywhere({"direct://"}), "", {}},
      {"no answer", everywhere({}), "", {}},
      {"one proxy for every host", everywhere({"http://p.example:3128"}), "http://p.example:3128\n",
       {{"id.zelvikrp.ru", "http://p.example:3128"}, {"elsewhere.example", "http://p.example:3128"}}},
      {"the first of a list", everywhere({"http://a:1", "direct://"}), "http://a:1\n", {}},
      {"SOCKS: names resolved by the proxy", everywhere({"socks://s:1080"}), "socks5h://s:1080\n", {}},
      {"SOCKS 5 the same", everywhere({"socks5://s:1080"}), "socks5h://s:1080\n", {}},
      {"SOCKS 4 as it is", everywhere({"socks4a://s:1080"}), "socks4a://s:1080\n", {}},
      {"a script sends the community's hosts direct, by their exact names", community_direct,
       "http://p.example:8080\n\nid.zelvikrp.ru=\nzelvikrp.ru=",
       {{"id.zelvikrp.ru", ""}, {"zelvikrp.ru", ""}, {"piston-meta.mojang.com", "http://p.example:8080"},
        {"cdn.zelvikrp.ru", "http://p.example:8080"}}},
      {"the vendor's hosts through one proxy, the rest through SOCKS", vendor_apart, std::nullopt,
       {{"id.zelvikrp.ru", "socks5h://s:1080"}, {"piston-meta.mojang.com", "http://vendor:3128"},
        {"libraries.minecraft.net", "http://vendor:3128"}, {"maven.fabricmc.net", "socks5h://s:1080"},
        {"elsewhere.example", "socks5h://s:1080"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> asked;
    ProxySeams seams{.desktop_proxies = [&](const std::string& url) {
      asked.push_back(url);
      return c.desktop(url);
    }};
    const std::string key = proxy_key_from_desktop(seams);
    if (c.key) {
      EXPECT_EQ(key, *c.key);
    }
    const auto settings = proxy_from_key(key);
    for (const auto& [host, proxy] : c.routes) {
      ASSERT_TRUE(settings);
      EXPECT_EQ(proxy_chosen_for(*settings, host).value_or(settings->server), proxy) << host;
      EXPECT_EQ(settings->bypass, "");
    }
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), "https://id.zelvikrp.ru");
    for (const char* host : {"piston-meta.mojang.com", "libraries.minecraft.net", "maven.fabricmc.net",
                             "maven.neoforged.net", "github.com"}) {
      EXPECT_TRUE(std::ranges::any_of(asked, [&](const std::string& url) {
        return url.find(host) != std::string::npos;
      })) << host;
    }
  }
}

// The desktop is asked about every host at each look: a minute passes
// between two looks, while the proxy variables are read at every call.
TEST(ProxyKey, TheDesktopIsAskedAgainOnlyAfterAMinute) {
  test::ScopedEnv https_lower("https_proxy", std::nullopt), https_upper("HTTPS_PROXY", std::nullopt),
      all_lower("all_proxy", std::nullopt), all_upper("ALL_PROXY", std::nullopt),
      no_lower("no_proxy", std::nullopt), no_upper("NO_PROXY", std::nullopt);
  int looks = 0;
  std::string answer = "direct://";
  ProxySeams desktop{.desktop_proxies = [&](const std::string& url) {
    if (url.starts_with("https://id.zelvikrp.ru")) ++looks;
    return std::vector<std::string>{answer};
  }};
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  SystemProxyKey key(desktop, [&] { return now; });
  EXPECT_EQ(key(), "");
  EXPECT_EQ(looks, 1);
  answer = "http://desktop:1";
  now += std::chrono::seconds(59);
  EXPECT_EQ(key(), "");
  EXPECT_EQ(looks, 1);
  {
    test::ScopedEnv https("https_proxy", "http://env:2");
    EXPECT_EQ(key(), "http://env:2\n");
  }
  now += std::chrono::seconds(1);
  EXPECT_EQ(key(), "http://desktop:1\n");
  EXPECT_EQ(looks, 2);
}

TEST(ProxyKey, TheProxyVariablesComeBeforeTheDesktop) {
  int asked = 0;
  ProxySeams desktop{.desktop_proxies = [&](const std::string&) {
    ++asked;
    return std::vector<std::string>{"http://desktop:1"};
  }};
  test::ScopedEnv https_upper("HTTPS_PROXY", std::nullopt), all_lower("all_proxy", std::nullopt),
      all_upper("ALL_PROXY", std::nullopt), no_upper("NO_PROXY", std::nullopt);
  {
    test::ScopedEnv https("https_proxy", "http://env:2"), no("no_proxy", "a");
    EXPECT_EQ(system_proxy_key(desktop), "http://env:2\na");
    EXPECT_EQ(asked, 0);
  }
  test::ScopedEnv https("https_proxy", std::nullopt), no("no_proxy", "a");
  EXPECT_EQ(system_proxy_key(desktop), "http://desktop:1\n");
  EXPECT_GT(asked, 0);
}

}  // namespace
}  // namespace zelvik

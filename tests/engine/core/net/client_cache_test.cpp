#ifndef _WIN32
#include <gio/gio.h>
#endif
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/net/http_client_cache.hpp"
#include "engine/core/net/network_error.hpp"
#include "platform/desktop_proxy.hpp"
#include "support/files/temp_dir.hpp"
#include "support/servers/closed_port.hpp"
#include "support/servers/fixture_server.hpp"

namespace zelvik {
namespace {

using namespace std::chrono_literals;
using test::FixtureServer;
using test::Reply;

struct FakeSources {
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1h;
  std::string key;
  std::shared_ptr<DesktopProxyChoice> desktop;  // in place of the key's proxy
  int reads = 0;

  HttpClientSources sources() {
    return {.now = [this] { return now; },
            .proxy =
                [this] {
                  ++reads;
                  if (desktop)
                    return SystemProxy{key, ProxySettings{.server = {}, .bypass = {}, .desktop = desktop}};
                  return SystemProxy{key, proxy_from_key(key)};
                }};
  }
};

using Answer = std::expected<std::vector<std::string>, std::string>;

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
  EXPECT_TRUE(
      network_error_text(refused.error())
          .starts_with(
              "нет связи (не удалось подготовить HTTPS-клиент: proxy address 'http://proxy host:3128': "))
      << network_error_text(refused.error());
  EXPECT_EQ(server.count("/"), 0u);
}

// A host the desktop cannot say a proxy for is not reached at all: neither
// direct nor through a proxy another host was given.
TEST(HttpClientCache, ADesktopThatCannotSayWhereAHostGoesFailsItsRequests) {
  const struct {
    const char* name;
    Answer answer;
    std::string text;
  } cases[] = {
      {"the lookup fails", std::unexpected(std::string("Could not download PAC file")),
       "нет связи (не удалось узнать прокси системы для https://127.0.0.1:{}: Could not download PAC file)"},
      {"an answer with a line break", Answer{{"http://q:3128\n127.0.0.1="}},
       "нет связи (прокси системы для https://127.0.0.1:{} назван с переводом строки)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureServer server;
    server.serve("/", Reply::text(200, "direct"));
    FakeSources fake;
    fake.key = "desktop 1";
    fake.desktop = std::make_shared<DesktopProxyChoice>(
        ProxySeams{.desktop_proxies = [&](const std::string&) { return c.answer; }});
    HttpClientCache cache(fake.sources());
    cache.set_test_settings(trusting_test_ca());
    auto refused = cache.get()->send({.url = server.url("/")});
    ASSERT_FALSE(refused);
    EXPECT_EQ(network_error_text(refused.error()), fmt::format(fmt::runtime(c.text), server.port()));
    EXPECT_EQ(server.count("/"), 0u);
  }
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
// every connection; the shared client follows them (GNOME's own list of
// ignored hosts sends loopback direct: the request is to a name). GIO chooses its settings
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

    FixtureServer server(FixtureServer::Options{.host_names = {"id.zelvikrp.ru"}});
    server.serve("/", Reply::text(200, "direct"));
    test::HttpTestScope scope;
    scope.route("id.zelvikrp.ru:443", server.port());
    auto response = http_client()->send({.url = "https://id.zelvikrp.ru/"});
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
// refuses every connection) except to "zelvikrp.ru" itself and the names
// under "mojang.com": the site goes direct and the account server under it
// through the proxy, as GIO answers for each, where no_proxy's own rule for
// the client would send both direct; and the version's data host, which the
// launcher knows only from a version description, goes direct.
[[noreturn]] void requests_under_a_desktop_bypass() {
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "NO_PROXY"})
    unsetenv(name);
  unsetenv("XDG_CURRENT_DESKTOP");
  setenv("GSETTINGS_BACKEND", "memory", 1);
  bool routed = false;
  {
    test::ClosedPort proxy;
    setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
    setenv("no_proxy", "zelvikrp.ru,.mojang.com", 1);
    FixtureServer server(
        FixtureServer::Options{.host_names = {"zelvikrp.ru", "id.zelvikrp.ru", "piston-data.mojang.com"}});
    server.serve("/", Reply::text(200, "direct"));
    test::HttpTestScope scope;
    for (const char* host : {"zelvikrp.ru:443", "id.zelvikrp.ru:443", "piston-data.mojang.com:443"}) {
      scope.route(host, server.port());
    }
    auto site = http_client()->send({.url = "https://zelvikrp.ru/"});
    auto account = http_client()->send({.url = "https://id.zelvikrp.ru/"});
    auto data = http_client()->send({.url = "https://piston-data.mojang.com/"});
    if (!site) std::fprintf(stderr, "the site: %s\n", network_error_text(site.error()).c_str());
    if (account) std::fprintf(stderr, "the account server answered %d directly\n", account->status());
    if (!data) std::fprintf(stderr, "the data host: %s\n", network_error_text(data.error()).c_str());
    routed = site && site->status() == 200 && data && data->status() == 200 && !account &&
             account.error().connect && server.count("/") == 2;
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
  for (const auto& proxy : answer.value_or(std::vector<std::string>{})) {
    std::fprintf(stderr, "the desktop answered %s\n", proxy.c_str());
  }
  if (!answer) std::fprintf(stderr, "the desktop's lookup failed: %s\n", answer.error().c_str());
  FixtureServer server(FixtureServer::Options{.host_names = {"id.zelvikrp.ru"}});
  server.serve("/", Reply::text(200, "direct"));
  test::HttpTestScope scope;
  scope.route("id.zelvikrp.ru:443", server.port());
  auto response = http_client()->send({.url = "https://id.zelvikrp.ru/"});
  if (response) std::fprintf(stderr, "answered %d directly\n", response->status());
  const bool refused =
      !response && server.count("/") == 0 &&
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
    if ((c.https_lower && c.https_upper) || (c.all_lower && c.all_upper) || (c.no_lower && c.no_upper))
      continue;
#endif
    test::ScopedEnv a("https_proxy", c.https_lower), b("HTTPS_PROXY", c.https_upper),
        d("all_proxy", c.all_lower), e("ALL_PROXY", c.all_upper), f("no_proxy", c.no_lower),
        g("NO_PROXY", c.no_upper);
    EXPECT_EQ(proxy_key_from_env(), c.key);
  }
}

// Any host is asked about at its first request and goes where its own
// answer says, whether the launcher knows it beforehand or only from a
// version description or a vendor's catalogue.
TEST(DesktopProxyChoice, EachHostGoesWhereTheDesktopsAnswerForItSays) {
  const std::vector<std::string> launchers_hosts = {
      "https://id.zelvikrp.ru",          "https://zelvikrp.ru",
      "https://piston-meta.mojang.com",  "https://resources.download.minecraft.net",
      "https://libraries.minecraft.net", "https://meta.fabricmc.net"};
  auto everywhere = [](Answer answer) { return [answer](const std::string&) { return answer; }; };
  struct Route {
    std::string url;
    std::optional<std::string> proxy;  // "" direct; nothing: the request fails with `text`
    std::string text = {};
  };
  const struct {
    const char* name;
    std::function<Answer(const std::string&)> desktop;
    std::vector<Route> routes;
  } cases[] = {
      {"no_proxy=.mojang.com",
       [](const std::string& url) {
         return url.ends_with(".mojang.com") ? Answer{{"direct://"}} : Answer{{"http://p:3128"}};
       },
       {{"https://piston-data.mojang.com/v1/objects/ab/client.jar", ""},
        {"https://piston-meta.mojang.com/mc/game/version_manifest_v2.json", ""},
        {"https://id.zelvikrp.ru/api/v1/me", "http://p:3128"}}},
      {"the launcher's hosts direct, a proxy for the rest",
       [&](const std::string& url) {
         return std::ranges::find(launchers_hosts, url) != launchers_hosts.end() ? Answer{{"direct://"}}
                                                                                 : Answer{{"http://p:3128"}};
       },
       {{"https://id.zelvikrp.ru/api/v1/me", ""},
        {"https://api.adoptium.net/v3/binary/latest/21/ga/linux/x64/jre/hotspot/normal/eclipse",
         "http://p:3128"},
        {"https://objects.githubusercontent.com/release-asset", "http://p:3128"}}},
      {"a port of its own is asked with it",
       [](const std::string& url) {
         return url.ends_with(":8443") ? Answer{{"http://p:3128"}} : Answer{{"direct://"}};
       },
       {{"https://mirror.example:8443/a", "http://p:3128"}, {"https://mirror.example/a", ""}}},
      {"no answer", everywhere(Answer{}), {{"https://id.zelvikrp.ru/", ""}}},
      {"the first of a list",
       everywhere(Answer{{"http://a:1", "direct://"}}),
       {{"https://x.example/", "http://a:1"}}},
      {"SOCKS: names resolved by the proxy",
       everywhere(Answer{{"socks://s:1080"}}),
       {{"https://x.example/", "socks5h://s:1080"}}},
      {"SOCKS 5 the same",
       everywhere(Answer{{"socks5://s:1080"}}),
       {{"https://x.example/", "socks5h://s:1080"}}},
      {"SOCKS 4 as it is",
       everywhere(Answer{{"socks4a://s:1080"}}),
       {{"https://x.example/", "socks4a://s:1080"}}},
      {"a failed lookup is no direct connection",
       everywhere(std::unexpected(std::string("PAC error"))),
       {{"https://id.zelvikrp.ru/x", std::nullopt,
         "не удалось узнать прокси системы для https://id.zelvikrp.ru: PAC error"}}},
      {"a line break that would name another host's route",
       everywhere(Answer{{"http://q:3128\nid.zelvikrp.ru="}}),
       {{"https://id.zelvikrp.ru/x", std::nullopt,
         "прокси системы для https://id.zelvikrp.ru назван с переводом строки"}}},
      {"a line break that would make a bypass list",
       everywhere(Answer{{"http://p:3128\n*"}}),
       {{"https://a.example/", std::nullopt,
         "прокси системы для https://a.example назван с переводом строки"}}},
      {"a carriage return",
       everywhere(Answer{{"http://p:3128\r"}}),
       {{"https://a.example/", std::nullopt,
         "прокси системы для https://a.example назван с переводом строки"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProxySettings settings{
        .server = {}, .bypass = {}, .desktop = std::make_shared<DesktopProxyChoice>(ProxySeams{c.desktop})};
    for (const auto& route : c.routes) {
      const auto chosen = proxy_route_for(settings, route.url);
      if (!route.proxy) {
        ASSERT_FALSE(chosen) << route.url;
        EXPECT_EQ(chosen.error(), route.text);
        continue;
      }
      ASSERT_TRUE(chosen) << route.url << ": " << chosen.error();
      EXPECT_EQ(chosen->server, *route.proxy) << route.url;
      EXPECT_EQ(chosen->bypass, route.proxy->empty() ? "*" : "") << route.url;
    }
  }
}

// Each host is asked once for the choice's life; a failed lookup is not kept.
TEST(DesktopProxyChoice, AsksOncePerHostAndAgainAfterAFailure) {
  std::vector<std::string> asked;
  bool failing = true;
  DesktopProxyChoice choice(ProxySeams{.desktop_proxies = [&](const std::string& url) -> Answer {
    asked.push_back(url);
    if (failing && url.find("fails") != std::string::npos) return std::unexpected(std::string("busy"));
    return Answer{{"http://p:3128"}};
  }});
  EXPECT_EQ(choice.proxy_for("https://a.example/one"), "http://p:3128");
  EXPECT_EQ(choice.proxy_for("https://a.example/two?x=1"), "http://p:3128");
  EXPECT_FALSE(choice.proxy_for("https://fails.example/"));
  failing = false;
  EXPECT_EQ(choice.proxy_for("https://fails.example/"), "http://p:3128");
  EXPECT_EQ(choice.proxy_for("https://fails.example/again"), "http://p:3128");
  EXPECT_EQ(asked, (std::vector<std::string>{"https://a.example", "https://fails.example",
                                             "https://fails.example"}));
}

// Once a minute the desktop is asked again about the hosts answered so far; a
// changed answer makes a new choice (and with its key a new client), while
// the proxy variables are read at every call.
TEST(ProxyKey, TheDesktopIsAskedAgainOnlyAfterAMinute) {
  test::ScopedEnv https_lower("https_proxy", std::nullopt), https_upper("HTTPS_PROXY", std::nullopt),
      all_lower("all_proxy", std::nullopt), all_upper("ALL_PROXY", std::nullopt),
      no_lower("no_proxy", std::nullopt), no_upper("NO_PROXY", std::nullopt);
  int looks = 0;
  std::string answer = "direct://";
  ProxySeams desktop{.desktop_proxies = [&](const std::string&) {
    ++looks;
    return Answer{{answer}};
  }};
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  SystemProxyKey key(desktop, [&] { return now; });
  const auto first = key();
  ASSERT_TRUE(first.settings && first.settings->desktop);
  EXPECT_EQ(looks, 0);  // nothing asked before a request
  EXPECT_EQ(first.settings->desktop->proxy_for("https://id.zelvikrp.ru/"), "");
  EXPECT_EQ(looks, 1);

  now += std::chrono::seconds(60);
  EXPECT_EQ(key().key, first.key);  // asked again, the same answer
  EXPECT_EQ(looks, 2);
  answer = "http://desktop:1";
  now += std::chrono::seconds(59);
  EXPECT_EQ(key().key, first.key);
  EXPECT_EQ(looks, 2);
  {
    test::ScopedEnv https("https_proxy", "http://env:2");
    const auto from_env = key();
    EXPECT_EQ(from_env.key, "http://env:2\n");
    ASSERT_TRUE(from_env.settings);
    EXPECT_EQ(from_env.settings->server, "http://env:2");
    EXPECT_FALSE(from_env.settings->desktop);
  }
  now += std::chrono::seconds(1);
  const auto changed = key();
  EXPECT_NE(changed.key, first.key);
  EXPECT_EQ(looks, 3);
  ASSERT_TRUE(changed.settings && changed.settings->desktop);
  EXPECT_EQ(changed.settings->desktop->proxy_for("https://id.zelvikrp.ru/"), "http://desktop:1");
  EXPECT_EQ(first.settings->desktop->proxy_for("https://id.zelvikrp.ru/"), "");  // kept for its client's life
}

// A desktop that answered for a host and then cannot say (its proxy module
// fails) has changed: the answer it gave is not kept, the new choice asks
// again, and its requests fail with a text until the desktop answers.
TEST(ProxyKey, ALookupThatStartsFailingIsAChange) {
  test::ScopedEnv https_lower("https_proxy", std::nullopt), https_upper("HTTPS_PROXY", std::nullopt),
      all_lower("all_proxy", std::nullopt), all_upper("ALL_PROXY", std::nullopt);
  bool failing = false;
  ProxySeams desktop{.desktop_proxies = [&](const std::string&) -> Answer {
    if (failing) return std::unexpected(std::string("the proxy module is gone"));
    return Answer{{"http://desktop:1"}};
  }};
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  SystemProxyKey key(desktop, [&] { return now; });
  const auto first = key();
  ASSERT_TRUE(first.settings && first.settings->desktop);
  EXPECT_EQ(first.settings->desktop->proxy_for("https://id.zelvikrp.ru/"), "http://desktop:1");

  failing = true;
  now += kDesktopProxyRecheckInterval;
  const auto after = key();
  EXPECT_NE(after.key, first.key);
  ASSERT_TRUE(after.settings && after.settings->desktop);
  const auto route = proxy_route_for(*after.settings, "https://id.zelvikrp.ru/");
  ASSERT_FALSE(route) << "still through " << route->server;
  EXPECT_NE(route.error().find("the proxy module is gone"), std::string::npos) << route.error();
}

TEST(ProxyKey, TheProxyVariablesComeBeforeTheDesktop) {
  int asked = 0;
  ProxySeams desktop{.desktop_proxies = [&](const std::string&) {
    ++asked;
    return Answer{{"http://desktop:1"}};
  }};
  test::ScopedEnv https_upper("HTTPS_PROXY", std::nullopt), all_lower("all_proxy", std::nullopt),
      all_upper("ALL_PROXY", std::nullopt), no_upper("NO_PROXY", std::nullopt);
  SystemProxyKey key(desktop);
  {
    test::ScopedEnv https("https_proxy", "http://env:2"), no("no_proxy", "a");
    const auto from_env = key();
    EXPECT_EQ(from_env.key, "http://env:2\na");
    ASSERT_TRUE(from_env.settings);
    EXPECT_EQ(proxy_route_for(*from_env.settings, "https://x.example/")->server, "http://env:2");
    EXPECT_EQ(from_env.settings->bypass, "a");
  }
  test::ScopedEnv https("https_proxy", std::nullopt), no("no_proxy", "a");
  const auto from_desktop = key();
  ASSERT_TRUE(from_desktop.settings);
  EXPECT_EQ(proxy_route_for(*from_desktop.settings, "https://x.example/")->server, "http://desktop:1");
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace zelvik

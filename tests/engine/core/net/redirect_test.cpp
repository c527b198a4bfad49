/*
 * Checks redirects on two levels. The Redirects tests send real requests to fixture servers and
 * look at both ends: the response the client returns and the requests the servers recorded. The
 * FollowRedirect tests call follow_redirect directly, which rewrites the request in place and adds
 * the new address to the visited list, so methods, bodies and headers can be checked in tables
 * without a server.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/core/net/http_client_cache.hpp"
#include "engine/core/net/http_redirect.hpp"
#include "engine/core/net/network_error.hpp"
#include "support/servers/fixture_server.hpp"

namespace zelvik {
namespace {

using test::FixtureRequest;
using test::FixtureServer;
using test::HttpTestScope;
using test::Reply;

// /hop/N redirects to /hop/N+1 until `redirects` hops were made, then answers "done".
void serve_chain(FixtureServer& server, int redirects) {
  // The bound is inclusive: nine redirects need ten paths, /hop/0 to /hop/9, and the last one
  // answers.
  for (int hop = 0; hop <= redirects; ++hop) {
    std::string path = "/hop/" + std::to_string(hop);
    if (hop == redirects) {
      server.serve(path, Reply::text(200, "done"));
    } else {
      server.serve(path, Reply::redirect("/hop/" + std::to_string(hop + 1)));
    }
  }
}

std::string read_all(HttpResponse& response) {
  std::string body;
  // The loop condition fails only on a read error; a normal end returns from inside. The marker at
  // the bottom keeps a broken read from passing as a short or empty body.
  while (auto piece = response.next_chunk()) {
    if (!*piece) return body;
    body += **piece;
  }
  return "<read failed>";
}

TEST(Redirects, NineAreFollowedAndTheTenthIsRefused) {
  HttpTestScope scope;
  FixtureServer server;
  serve_chain(server, 9);
  auto followed = http_client()->send({.url = server.url("/hop/0")});
  ASSERT_TRUE(followed) << network_error_text(followed.error());
  EXPECT_EQ(followed->status(), 200);
  // The list holds the starting address as well, so nine hops give ten entries.
  EXPECT_EQ(followed->visited().size(), 10u);
  EXPECT_EQ(followed->url(), server.url("/hop/9"));
  EXPECT_EQ(read_all(*followed), "done");

  FixtureServer longer;
  serve_chain(longer, 10);
  auto refused = http_client()->send({.url = longer.url("/hop/0")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(network_error_text(refused.error()), "нет связи (слишком много перенаправлений)");
  // /hop/9 is asked once, since its address came from the ninth redirect; its own answer is the
  // tenth, refused before /hop/10 is requested.
  EXPECT_EQ(longer.count("/hop/9"), 1u);
  EXPECT_EQ(longer.count("/hop/10"), 0u);
}

TEST(Redirects, ToPlainHttpIsRefused) {
  HttpTestScope scope;
  FixtureServer server;
  // Host and port stay those of the server, so the change of scheme is the ground for the refusal.
  server.serve("/start", Reply::redirect("http://127.0.0.1:" + std::to_string(server.port()) + "/x", 301));
  auto refused = http_client()->send({.url = server.url("/start")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(network_error_text(refused.error()), "нет связи (перенаправление не на https)");
  EXPECT_EQ(server.count("/x"), 0u);
}

// The request goes from /same by 307 to /moved on the same server, then by 303 to /landing on a
// second one. Two servers running side by side differ in port, which is enough to make them two
// origins.
TEST(Redirects, CredentialsStayWithTheirOriginAndSeeOtherTurnsPostIntoGet) {
  HttpTestScope scope;
  FixtureServer target;
  target.serve("/landing", Reply::text(200, "ok"));
  FixtureServer origin;
  origin.serve("/same", Reply::redirect("/moved", 307));
  origin.serve("/moved", Reply::redirect(target.url("/landing"), 303));

  auto response = http_client()->send({.method = "POST",
                                       .url = origin.url("/same"),
                                       .headers = {{"Authorization", "Bearer secret"}},
                                       .body = "{}"});
  ASSERT_TRUE(response) << network_error_text(response.error());
  EXPECT_EQ(read_all(*response), "ok");

  // Entry 0 is the first request to /same and entry 1 the one that followed the 307.
  std::vector<FixtureRequest> seen = origin.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].method, "POST");  // 307 keeps the method and the body
  EXPECT_EQ(seen[1].body, "{}");
  EXPECT_EQ(seen[1].header("Authorization"), "Bearer secret");
  FixtureRequest landed = target.requests().at(0);
  EXPECT_EQ(landed.method, "GET");
  EXPECT_EQ(landed.header("Authorization"), std::nullopt);
  // The test sets no User-Agent, so the client adds it, and it must survive the change of origin
  // that drops Authorization.
  EXPECT_EQ(landed.header("User-Agent"), "ZelvikRPLauncher/1.0.6");
}

// The client itself, not only the rule: every redirect status is followed to
// the answer at its end, with the method and body that status asks for.
TEST(Redirects, TheClientFollowsEachRedirectStatusToTheEnd) {
  struct Case {
    int status;
    const char* method_after;
    const char* body_after;
  };
  const Case cases[] = {
      {301, "GET", ""},           {302, "GET", ""},           {303, "GET", ""},
      {307, "POST", "{\"k\":1}"}, {308, "POST", "{\"k\":1}"},
  };
  HttpTestScope scope;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    FixtureServer server;
    server.serve("/start", Reply::redirect("/landing", c.status));
    server.serve("/landing", Reply::text(200, "landed"));
    auto response = http_client()->send({.method = "POST", .url = server.url("/start"), .body = "{\"k\":1}"});
    ASSERT_TRUE(response) << network_error_text(response.error());
    EXPECT_EQ(response->status(), 200);
    EXPECT_EQ(response->url(), server.url("/landing"));
    EXPECT_EQ(read_all(*response), "landed");
    // Entry 0 is the request to /start, so entry 1 is what the client sent after the redirect.
    const auto landed = server.requests().at(1);
    EXPECT_EQ(landed.target, "/landing");
    EXPECT_EQ(landed.method, c.method_after);
    EXPECT_EQ(landed.body, c.body_after);
  }
}

TEST(FollowRedirect, MethodBodyAndHeadersAsEachStatusAsks) {
  struct Case {
    const char* name;
    int status;
    std::string method;
    std::string location;
    std::string method_after;
    bool body_kept;
  };
  // 301 and 302 change only a POST; a PUT or DELETE goes on with its body. 303 turns both PUT and
  // POST into GET, and 307 and 308 change nothing. Wherever the method becomes GET, the body is
  // emptied too.
  const Case cases[] = {
      {"308 keeps a POST", 308, "POST", "/next", "POST", true},
      {"307 keeps a PUT", 307, "PUT", "/next", "PUT", true},
      {"301 turns a POST into a GET", 301, "POST", "/next", "GET", false},
      {"302 turns a POST into a GET", 302, "POST", "/next", "GET", false},
      {"301 keeps a PUT", 301, "PUT", "/next", "PUT", true},
      {"302 keeps a DELETE", 302, "DELETE", "/next", "DELETE", true},
      {"303 turns a PUT into a GET", 303, "PUT", "/next", "GET", false},
      {"303 turns a POST into a GET", 303, "POST", "https://other.example/next", "GET", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request{.method = c.method, .url = "https://a.example/start", .body = "{\"k\": 1}"};
    std::vector<std::string> visited{request.url};
    ASSERT_TRUE(follow_redirect(request, c.status, c.location, visited));
    EXPECT_EQ(request.method, c.method_after);
    EXPECT_EQ(request.body, c.body_kept ? "{\"k\": 1}" : "");
    EXPECT_EQ(visited.size(), 2u);
    // The request must point at the newest visited entry, or the next hop would start from the
    // wrong address.
    EXPECT_EQ(request.url, visited.back());
  }
}

TEST(FollowRedirect, CredentialsIncludingTheProxysStayWithTheirOrigin) {
  const HttpHeaders sent = {{"Authorization", "Bearer secret"},
                            {"Proxy-Authorization", "Basic c2VjcmV0"},
                            {"Cookie", "a=b"},
                            {"Range", "bytes=10-"},
                            {"X-Launcher", "1"}};
  struct Case {
    const char* name;
    std::string location;
    HttpHeaders after;
  };
  // An origin is scheme, host and port: capitals in the host do not matter, but port 8443 instead
  // of the default 443 does. Leaving it drops Authorization, Proxy-Authorization and Cookie, while
  // Range stays so that a resumed download still gets its remainder.
  const Case cases[] = {
      {"same origin", "/next", sent},
      {"same origin, host in capitals", "https://A.EXAMPLE/next", sent},
      {"another host", "https://b.example/next", {{"Range", "bytes=10-"}, {"X-Launcher", "1"}}},
      {"another port", "https://a.example:8443/next", {{"Range", "bytes=10-"}, {"X-Launcher", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request{.url = "https://a.example/start", .headers = sent};
    std::vector<std::string> visited{request.url};
    ASSERT_TRUE(follow_redirect(request, 302, c.location, visited));
    // Whole lists are compared, so the headers that stay must also keep their order.
    EXPECT_EQ(request.headers, c.after);
  }
}

}  // namespace
}  // namespace zelvik

#include <gtest/gtest.h>

#include <string>

#include "engine/core/net/http_client_cache.hpp"
#include "engine/core/net/network_error.hpp"
#include "support/fixture_server.hpp"

namespace zelvik {
namespace {

using test::FixtureRequest;
using test::FixtureServer;
using test::HttpTestScope;
using test::Reply;

// /hop/N redirects to /hop/N+1 until `redirects` hops were made, then answers "done".
void serve_chain(FixtureServer& server, int redirects) {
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
  EXPECT_EQ(followed->visited().size(), 10u);
  EXPECT_EQ(followed->url(), server.url("/hop/9"));
  EXPECT_EQ(read_all(*followed), "done");

  FixtureServer longer;
  serve_chain(longer, 10);
  auto refused = http_client()->send({.url = longer.url("/hop/0")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(network_error_text(refused.error()), "нет связи (слишком много перенаправлений)");
  EXPECT_EQ(longer.count("/hop/9"), 1u);
  EXPECT_EQ(longer.count("/hop/10"), 0u);
}

TEST(Redirects, ToPlainHttpIsRefused) {
  HttpTestScope scope;
  FixtureServer server;
  server.serve("/start", Reply::redirect("http://127.0.0.1:" + std::to_string(server.port()) + "/x", 301));
  auto refused = http_client()->send({.url = server.url("/start")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(network_error_text(refused.error()), "нет связи (перенаправление не на https)");
  EXPECT_EQ(server.count("/x"), 0u);
}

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

  std::vector<FixtureRequest> seen = origin.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].method, "POST");  // 307 keeps the method and the body
  EXPECT_EQ(seen[1].body, "{}");
  EXPECT_EQ(seen[1].header("Authorization"), "Bearer secret");
  FixtureRequest landed = target.requests().at(0);
  EXPECT_EQ(landed.method, "GET");
  EXPECT_EQ(landed.header("Authorization"), std::nullopt);
  EXPECT_EQ(landed.header("User-Agent"), "ZelvikRPLauncher/1.0.6");
}

}  // namespace
}  // namespace zelvik

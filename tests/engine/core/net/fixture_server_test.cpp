#include "support/servers/fixture_server.hpp"

#include <gtest/gtest.h>

#include "engine/core/net/http_client_cache.hpp"
#include "engine/core/net/network_error.hpp"
#include "support/servers/silent_connections.hpp"

namespace zelvik {
namespace {

using test::FixtureServer;
using test::HttpTestScope;
using test::Reply;

// Connections that never speak, each held by the server for its read time-out,
// more of them than a fixed pool of threads has: a new client is still
// answered at once, well inside its connect limit.
TEST(FixtureServer, AnswersANewClientWhileMoreConnectionsThanThreadsSitSilent) {
  HttpTestScope scope;
  FixtureServer server;
  server.serve("/x", Reply::text(200, "ok"));
  test::SilentConnections silent(server.port(), 40);
  for (int i = 0; i < 3; ++i) {
    auto answer = http_client()->send({.url = server.url("/x"), .timeout = std::chrono::seconds(10)});
    ASSERT_TRUE(answer) << "request " << i << ": " << network_error_text(answer.error());
    EXPECT_EQ(answer->status(), 200);
  }
  EXPECT_EQ(server.count("/x"), 3u);
}

}  // namespace
}  // namespace zelvik

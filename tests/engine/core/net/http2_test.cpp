/*
 * Drives the shared client against an nghttpd server that serves a temporary directory, checking
 * that the exchange really ran over HTTP/2 and that a 404 fetched through fetch_json still reads
 * with its usual phrase.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/core/json/json_fetch.hpp"
#include "engine/core/net/http_client_cache.hpp"
#include "support/files/temp_dir.hpp"
#include "support/servers/fixture_server.hpp"
#include "support/servers/nghttpd.hpp"

namespace zelvik {
namespace {

TEST(Http2, IsNegotiatedByAlpnAndStatusesKeepTheirStandardPhrase) {
  test::TempDir dir;
  // What lies under htdocs is served from the root, so this file answers /versions.json.
  test::write_file(dir / "htdocs" / "versions.json", R"({"versions":[{"id":"1.21.1"}]})");
  test::Nghttpd server(dir);
  ASSERT_TRUE(server.started()) << "nghttpd (Debian package nghttp2-server) is needed";
  ASSERT_TRUE(server.ready());
  test::HttpTestScope scope;

  auto response = http_client()->send({.url = server.url("/versions.json")});
  ASSERT_TRUE(response) << network_error_text(response.error());
  EXPECT_EQ(response->protocol(), "HTTP/2");
  EXPECT_EQ(response->status(), 200);
  EXPECT_EQ(read_body_limited(*response, 1024), R"({"versions":[{"id":"1.21.1"}]})");

  // HTTP/2 sends no reason phrase; the text still reads "404 Not Found".
  std::string missing = server.url("/missing.json");
  EXPECT_EQ(fetch_json(missing), fail("404 Not Found от " + missing));
}

}  // namespace
}  // namespace zelvik

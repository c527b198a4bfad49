/*
 * Checks how a response body reaches its reader: whole, by range, in pieces while the server still
 * holds the rest, cut short, or cancelled. Bodies come from a repeating pattern, so the bytes
 * received can be compared with a slice of the original. Gates made by the server fix how far a
 * transfer gets, which keeps the tests free of sleeps.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "engine/core/net/http_client_cache.hpp"
#include "engine/core/net/network_error.hpp"
#include "support/servers/fixture_server.hpp"

namespace zelvik {
namespace {

using test::FixtureServer;
using test::HttpTestScope;
using test::Reply;

// The letters repeat every 26 bytes, so a slice read from a wrong offset differs unless the error
// is a multiple of 26.
std::string body_of(size_t size) {
  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i % 26);
  return body;
}

// Reads until `count` bytes arrived, the body ended or the read failed.
NetworkResult<std::string> read_up_to(HttpResponse& response, size_t count) {
  std::string body;
  while (body.size() < count) {
    // Three outcomes: an error, an empty optional at the end of the body, or a piece of it.
    auto piece = response.next_chunk();
    if (!piece) return std::unexpected(piece.error());
    if (!*piece) break;
    // Pieces are added whole, so the result may be longer than `count`; callers that compare
    // exactly need the server to hold back the rest.
    body += **piece;
  }
  return body;
}

TEST(HttpResponse, RangeRequestsOfAResumableFile) {
  HttpTestScope scope;
  FixtureServer server;
  const std::string file = body_of(100000);
  server.serve_file("/file.bin", file);

  struct Case {
    std::optional<std::string> range;
    int status;
    std::optional<std::string> content_range;
    std::string body;
  };
  // The last byte of 100000 is number 99999, so a range from 73400 leaves 26600 bytes, while one
  // from 100000 starts just past the end and gets 416.
  const Case cases[] = {
      {std::nullopt, 200, std::nullopt, file},
      {"bytes=73400-", 206, "bytes 73400-99999/100000", file.substr(73400)},
      {"bytes=100000-", 416, "bytes */100000", ""},
  };
  for (const Case& c : cases) {
    HttpRequest request{.url = server.url("/file.bin")};
    if (c.range) request.headers.emplace_back("Range", *c.range);
    auto response = http_client()->send(request);
    ASSERT_TRUE(response) << network_error_text(response.error());
    EXPECT_EQ(response->status(), c.status);
    EXPECT_EQ(response->header("content-range"), c.content_range);
    EXPECT_EQ(response->content_length(), c.body.size());
    EXPECT_EQ(read_up_to(*response, SIZE_MAX), c.body);
    EXPECT_EQ(server.requests().back().header("Range"), c.range);
  }
}

TEST(HttpResponse, TheBodyStreamsWhileTheServerHoldsItAndACutEndsTheRead) {
  HttpTestScope scope;
  FixtureServer server;
  const std::string body = body_of(200000);
  auto release = server.make_gate();
  server.serve("/held", Reply{.body = body, .pause_at = 50000, .resume = release});
  server.serve("/cut", Reply{.body = body, .chunked = true, .cut_at = 70000});

  auto held = http_client()->send({.url = server.url("/held")});
  ASSERT_TRUE(held);
  EXPECT_EQ(held->content_length(), body.size());
  EXPECT_EQ(read_up_to(*held, 50000), body.substr(0, 50000));  // before the server goes on
  release->open();
  EXPECT_EQ(read_up_to(*held, SIZE_MAX), body.substr(50000));

  auto cut = http_client()->send({.url = server.url("/cut")});
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->content_length(), std::nullopt);
  std::string received;
  // The loop ends on an error as well as at a normal end; the assertion after it tells the two
  // apart.
  NetworkResult<std::optional<std::string>> piece;
  while ((piece = cut->next_chunk()) && *piece) received += **piece;
  ASSERT_FALSE(piece);
  EXPECT_EQ(received, body.substr(0, 70000));
  EXPECT_FALSE(piece.error().timed_out());
  EXPECT_FALSE(piece.error().connect);
}

TEST(HttpResponse, ARaisedCancelFlagStopsAStalledTransfer) {
  HttpTestScope scope;
  FixtureServer server;
  auto never = server.make_gate();
  server.serve("/stalled", Reply{.body = body_of(1000), .pause_at = 10, .resume = never});
  std::atomic<bool> cancel{false};
  auto response = http_client()->send({.url = server.url("/stalled"), .cancel = &cancel});
  ASSERT_TRUE(response);
  // Reading the ten bytes first proves the transfer is under way, so the flag meets a body read
  // that is waiting at the gate.
  EXPECT_EQ(read_up_to(*response, 10), body_of(10));
  cancel = true;
  auto stopped = response->next_chunk();
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().cancelled);
}

}  // namespace
}  // namespace zelvik

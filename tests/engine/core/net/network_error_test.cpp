/*
 * Pins the text shown for a failed request: a fixed opening, the innermost cause and, where one
 * fits, a hint on what to check. The first test feeds hand-made error chains to
 * network_error_text, so each choice is checked without a network. The second provokes a refused
 * connection, a rejected certificate and a time-out on loopback, showing that errors from the real
 * client lead to the same hints.
 */
#include "engine/core/net/network_error.hpp"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/net/http_client_cache.hpp"
#include "support/servers/closed_port.hpp"
#include "support/servers/fixture_server.hpp"

namespace zelvik {
namespace {

using test::FixtureServer;
using test::HttpTestScope;
using test::Reply;

// Each hint carries its own leading dash, because it is joined straight to the cause.
constexpr std::string_view kTlsHint =
    " — соединение подменяет антивирус или прокси: отключи проверку HTTPS/SSL или добавь лаунчер "
    "в исключения";
constexpr std::string_view kDnsHint = " — адрес сервера не определился: проверь DNS, VPN и антивирус";
constexpr std::string_view kTimeoutHint = " — сервер не ответил вовремя: проверь интернет и VPN";
constexpr std::string_view kConnectHint =
    " — соединение не установилось: проверь брандмауэр, VPN и антивирус";

// An empty hint leaves just the cause in the brackets, as in "нет связи (stream closed)".
std::string expected_text(std::string_view cause, std::string_view hint) {
  return "нет связи (" + std::string(cause) + std::string(hint) + ")";
}

TEST(NetworkErrorText, ChoosesTheFirstMatchingHintForTheInnermostCause) {
  struct Case {
    const char* name;
    NetworkError error;
    std::string_view cause;
    std::string_view hint;
  };
  // Both flags are set, so this error fits two hints and shows which is preferred.
  NetworkError timed_out_connect{.text = "connect", .timeout = true, .connect = true};
  // Rows that fit two hints fix the order: DNS text beats both the time-out and the connect flag,
  // and a time-out beats connect. The flags count at any depth of the chain, but the cause shown
  // is the innermost text, so "outer" and "middle" never appear.
  const Case cases[] = {
      {"invalid peer certificate",
       NetworkError::wrapping("error sending request",
                              NetworkError{.text = "invalid peer certificate: UnknownIssuer"}),
       "invalid peer certificate: UnknownIssuer", kTlsHint},
      {"TLS in upper case", NetworkError{.text = "TLS alert received"}, "TLS alert received", kTlsHint},
      {"handshake", NetworkError{.text = "Handshake failed"}, "Handshake failed", kTlsHint},
      {"DNS wins over a time-out",
       NetworkError::wrapping("outer", NetworkError{.text = "dns lookup timed out", .timeout = true}),
       "dns lookup timed out", kDnsHint},
      {"failed to lookup", NetworkError{.text = "failed to lookup address information"},
       "failed to lookup address information", kDnsHint},
      {"could not resolve", NetworkError{.text = "Could not resolve host: a.test", .connect = true},
       "Could not resolve host: a.test", kDnsHint},
      {"time-out flag deep in the chain",
       NetworkError::wrapping(
           "outer", NetworkError::wrapping("middle", NetworkError{.text = "deadline", .timeout = true})),
       "deadline", kTimeoutHint},
      {"time-out wins over connect", NetworkError::wrapping("outer", timed_out_connect), "connect",
       kTimeoutHint},
      {"timed out in the text", NetworkError{.text = "read timed out"}, "read timed out", kTimeoutHint},
      {"connect failure", NetworkError{.text = "Connection refused", .connect = true}, "Connection refused",
       kConnectHint},
      {"no cause, unknown text", NetworkError{.text = "stream closed"}, "stream closed", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(network_error_text(c.error), expected_text(c.cause, c.hint)) << c.name;
  }
}

TEST(NetworkErrorText, RealLoopbackFailures) {
  HttpTestScope scope;  // trusts the test authority, not the stranger below

  test::ClosedPort closed;
  auto refused = http_client()->send({.url = "https://127.0.0.1:" + std::to_string(closed.port()) + "/"});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().connect);
  // Just the ending is compared, since the cause before it is worded by the system or the
  // libraries.
  EXPECT_TRUE(network_error_text(refused.error()).ends_with(std::string(kConnectHint) + ")"))
      << network_error_text(refused.error());

  // A certificate from an authority the scope does not trust makes the TLS handshake fail.
  test::TestCa stranger("Stranger CA");
  FixtureServer untrusted(FixtureServer::Options{.ca = &stranger, .host_names = {}});
  untrusted.serve("/", Reply::text(200, "hi"));
  auto rejected = http_client()->send({.url = untrusted.url("/")});
  ASSERT_FALSE(rejected);
  EXPECT_TRUE(network_error_text(rejected.error()).ends_with(std::string(kTlsHint) + ")"))
      << network_error_text(rejected.error());
  // The handshake comes before any HTTP, so the handler must not have seen a request.
  EXPECT_EQ(untrusted.count("/"), 0u);

  FixtureServer silent;
  auto held = silent.make_gate();
  // The handler waits at a gate that is not opened before the request's 300 ms run out, so the
  // connection succeeds and the missing answer is what fails.
  silent.route("/", [held](const test::FixtureRequest&) {
    held->wait();
    return Reply::text(200, "late");
  });
  auto timed_out = http_client()->send({.url = silent.url("/"), .timeout = std::chrono::milliseconds(300)});
  ASSERT_FALSE(timed_out);
  EXPECT_TRUE(timed_out.error().timed_out());
  EXPECT_TRUE(network_error_text(timed_out.error()).ends_with(std::string(kTimeoutHint) + ")"))
      << network_error_text(timed_out.error());
}

}  // namespace
}  // namespace zelvik

#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/net/http_client.hpp"
#include "engine/core/net/http_request.hpp"
#include "support/servers/test_ca.hpp"

namespace httplib {
class SSLServer;
}

namespace zelvik::test {

class ConnectionTally;

// One request as the fixture server saw it.
struct FixtureRequest {
  std::string method = {};
  std::string path = {};    // without the query
  std::string target = {};  // as sent, query included
  HttpHeaders headers = {};
  std::string body = {};
  // The client's port: requests with the same one came on one connection.
  uint16_t remote_port = 0;
  // When the server took the request, by its own clock.
  std::chrono::steady_clock::time_point arrived = {};
  // Answered 503 by the server's own limit of answers at once.
  bool refused = false;

  // The last value of a header, matched without regard to case.
  std::optional<std::string> header(std::string_view name) const;
  // N of "Range: bytes=N-"; nothing without such a header.
  std::optional<uint64_t> range_start() const;
};

// A switch tests open to let a held answer go on. Made by the server, which
// opens every gate when it stops so that nothing hangs.
class Gate {
 public:
  void open();
  void wait();
  bool is_open() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// A scripted answer.
struct Reply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers = {};
  std::string body = {};
  // A large body shared between replies instead of `body`, so that answering
  // does not copy it.
  std::shared_ptr<const std::string> shared_body = {};
  // Send the body in chunks, without a declared length.
  bool chunked = false;
  // Declare this length instead of the body's own (more than the body: the
  // connection closes once the body is sent).
  std::optional<uint64_t> declared_length = {};
  // Close the connection after this many body bytes.
  std::optional<uint64_t> cut_at = {};
  // After this many body bytes, wait until `resume` opens.
  std::optional<uint64_t> pause_at = {};
  std::shared_ptr<Gate> resume = {};
  // Called just before the last body piece is written: from then on the
  // client may see the answer end.
  std::function<void()> before_last_piece = {};
  // Body bytes sent per write.
  size_t piece_size = 64 * 1024;
  // Paces the body to this many bytes per second per reply (0: as fast as
  // the connection takes it), as a real link limits one connection.
  uint64_t bytes_per_second = 0;

  static Reply json(std::string body, int status = 200);
  static Reply text(int status, std::string body);
  static Reply redirect(std::string location, int status = 302);
  // A resumable file: 206 with Content-Range for "Range: bytes=N-" inside the
  // body, 416 past its end, otherwise 200 with the whole body.
  static Reply ranged(const FixtureRequest& request, const std::string& body);
};

using FixtureHandler = std::function<Reply(const FixtureRequest&)>;

// A loopback HTTPS server (127.0.0.1, a free port) answering from per-path
// handlers and keeping a log of every request. Unknown paths answer 404.
class FixtureServer {
 public:
  struct Options {
    // The authority that signs the server's certificate; test_ca() by default.
    const TestCa* ca = nullptr;
    // Host names the certificate carries besides localhost and 127.0.0.1.
    std::vector<std::string> host_names = {};
    // Requests answered per connection. One keeps no idle connection that
    // would hold up the server's stop; benchmarks allow more.
    size_t requests_per_connection = 1;
    // How long a connection may wait idle for its next request; zero keeps
    // the library's 5 s. A stop waits for idle connections to end.
    std::chrono::seconds idle_time{0};
    // More requests under way at once than this (from the request until the
    // last byte of its answer is written) are answered 503, as a server's
    // connection limit answers: with one request per connection, the
    // connections it serves.
    std::optional<size_t> answers_at_once = {};
    // A connection's requests past this many get their headers and then the
    // connection's close, as a server that drops connections past a count
    // without saying so.
    std::optional<size_t> drops_after = {};
  };
  FixtureServer();
  explicit FixtureServer(Options options);
  ~FixtureServer();
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  uint16_t port() const { return port_; }
  // "https://127.0.0.1:{port}{path}".
  std::string url(std::string_view path) const;

  // Any method on the exact path (the query is not part of it).
  void route(const std::string& path, FixtureHandler handler);
  void serve(const std::string& path, Reply reply);
  // The n-th request gets the n-th reply; the last one repeats.
  void serve_sequence(const std::string& path, std::vector<Reply> replies);
  // A resumable file (see Reply::ranged).
  void serve_file(const std::string& path, std::string body);
  // Answers every path that has no route of its own.
  void fallback(FixtureHandler handler);

  std::shared_ptr<Gate> make_gate();

  // From now on the requests `which` accepts wait, once logged and before
  // their handler is asked, until the gate this returns opens: a server that
  // has taken a request and not begun its answer.
  std::shared_ptr<Gate> hold(std::function<bool(const FixtureRequest&)> which);
  // The requests waiting at a hold now.
  size_t holding() const;
  // Waits until at least `n` requests wait at a hold.
  bool wait_for_holding(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

  // The number of requests for the path so far.
  size_t count(std::string_view path) const;
  std::vector<FixtureRequest> requests() const;
  // The most connections the server has had open at once, each from its
  // acceptance until the server closed it (on the client's close, once the
  // connection's thread is free to see it).
  size_t most_connections_at_once() const;
  // The requests refused or dropped by the limits of the options.
  size_t limited() const;
  // Waits until the path has been asked at least `n` times.
  bool wait_for_count(std::string_view path, size_t n,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

 private:
  // A request counted against answers_at_once.
  struct UnderWay;
  // `under_way` ends with the answer's last byte.
  void answer(Reply reply, void* response, std::shared_ptr<UnderWay> under_way);
  // The limits of the options applied to a request about to be answered.
  // The request is the log's entry `logged_at`.
  Reply limit(const FixtureRequest& request, Reply reply, std::shared_ptr<UnderWay>& under_way,
              size_t logged_at);

  std::shared_ptr<ConnectionTally> connections_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread listener_;
  uint16_t port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable logged_;
  // Shared, so that answering does not copy a handler with its bodies.
  std::map<std::string, std::shared_ptr<const FixtureHandler>, std::less<>> routes_;
  std::shared_ptr<const FixtureHandler> fallback_;
  std::vector<FixtureRequest> log_;
  std::vector<std::shared_ptr<Gate>> gates_;
  struct Hold {
    std::function<bool(const FixtureRequest&)> which;
    std::shared_ptr<Gate> gate;
  };
  std::vector<Hold> holds_;
  size_t holding_ = 0;
  std::optional<size_t> answers_at_once_;
  std::optional<size_t> drops_after_;
  // Apart from mutex_: held while an answer's last piece is written.
  std::mutex under_way_mutex_;
  size_t under_way_ = 0;
  std::map<uint16_t, size_t> requests_on_;  // by the client's port
  size_t limited_ = 0;
};

// For its lifetime, the shared HTTP client trusts test_ca() and sends the
// routed "host:port" names to loopback ports. Scopes may live side by side:
// the routes of all of them apply.
class HttpTestScope {
 public:
  HttpTestScope();
  ~HttpTestScope();
  HttpTestScope(const HttpTestScope&) = delete;
  HttpTestScope& operator=(const HttpTestScope&) = delete;

  void route(const std::string& host_port, uint16_t port);

 private:
  std::map<std::string, uint16_t> routes_;
};

// The routes of every live scope with the test authority: what this process's
// client is set to now, for a program the test starts to reach the same servers.
HttpTestSettings live_http_test_settings();

}  // namespace zelvik::test

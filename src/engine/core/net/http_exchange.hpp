#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/core/net/http_client.hpp"
#include "engine/core/net/http_request.hpp"
#include "engine/core/net/network_error.hpp"

namespace zelvik {

class CurlExchange;
class CurlMulti;
class HttpMulti;

// What a handler did with a piece of the body.
enum class BodyPiece {
  Taken,
  // Not taken: the exchange reads nothing more until HttpExchange::resume(),
  // then offers the same piece again.
  Held,
  // Not taken: the exchange stops.
  Refused,
};

// Takes one request's final answer as it arrives, on the thread that drives
// the multi handle. Returning false from on_answer stops the exchange.
class HttpAnswerHandler {
 public:
  virtual ~HttpAnswerHandler() = default;
  // The status and headers of the final answer (redirects already followed).
  virtual bool on_answer(int status, const HttpHeaders& headers) = 0;
  // The next piece of its body.
  virtual BodyPiece on_body(std::string_view piece) = 0;
};

// One request of the shared client on a multi handle that its owner drives
// together with many others, the answer pushed to a handler piece by piece.
// It keeps the client's settings (user agent, time-outs, trust, proxy) and
// follows redirects under check_redirect on the same multi handle. The
// request's cancel flag stops it within one turn of the driver.
class HttpExchange {
 public:
  // Adds the request to the multi handle. A failure to start is in start_error().
  HttpExchange(HttpMulti& multi, HttpRequest request, HttpAnswerHandler& handler);
  ~HttpExchange();  // takes its transfer off the multi handle
  HttpExchange(const HttpExchange&) = delete;
  HttpExchange& operator=(const HttpExchange&) = delete;

  // A failure that prevented the start, to report without waiting for the driver.
  const std::optional<NetworkError>& start_error() const;
  HttpAnswerHandler& handler() const;
  // Hands the rest of the answer to another handler (from within the
  // current handler's on_answer, or between turns of the driver).
  void set_handler(HttpAnswerHandler& handler);
  // True once the final answer's headers were handed to the handler.
  bool answered() const;
  // Reads on after the handler held a piece; on the driving thread, outside
  // the handler's calls. The held piece may be offered again at once.
  void resume();
  // Ends the transfer and closes its connection rather than keep it for the
  // next request: one that has stopped moving would stall that one too.
  // Nothing reaches the handler after this.
  void abandon();

 private:
  std::unique_ptr<CurlExchange> curl_;
};

// How the exchanges of one multi handle use connections. By default requests
// to one host share its first HTTP/2 connection, which suits a few small
// requests that wait on the round trip. A bulk set (many files from few
// hosts) must not: on a lossy line each connection is held to a rate by its
// losses alone, whatever the line carries, so one connection fills a small
// part of it. A bulk plan bounds the connections per host and the streams on
// each, and a request opens a new connection up to the bound rather than
// waiting for a place on one being opened.
struct ConnectionPlan {
  // Connections to one host at most; 0: no bound, and requests share one
  // multiplexed connection. Once a host is seen to answer over HTTP/1.x
  // (one request at a time on a connection), connections times streams.
  size_t connections_per_host = 0;
  // Streams on one multiplexed connection at most (with a bound above).
  size_t streams_per_connection = 1;

  bool bulk() const { return connections_per_host > 0; }
};

// A multi handle borrowed from the shared client's pool, on which one thread
// drives many exchanges at once.
class HttpMulti {
 public:
  explicit HttpMulti(std::shared_ptr<const HttpClient> client, ConnectionPlan plan = {});
  ~HttpMulti();  // every exchange on it must be gone first
  HttpMulti(const HttpMulti&) = delete;
  HttpMulti& operator=(const HttpMulti&) = delete;

  const std::shared_ptr<const HttpClient>& client() const;

  // Moves every exchange on as far as it goes without waiting, then calls
  // `ended` with each exchange that has come to its outcome.
  void perform(const std::function<void(HttpExchange&, NetworkResult<void>)>& ended);
  // Waits for network activity, a wake() or at most `limit`.
  void wait(std::chrono::milliseconds limit);
  // Ends the current or next wait.
  void wake();
  // A wake() to hand to other threads: it stays safe to call after the
  // HttpMulti is gone (it then does nothing).
  std::function<void()> waker() const;

  // The library side, for the exchanges in net/detail.
  CurlMulti& curl() const { return *curl_; }

 private:
  std::unique_ptr<CurlMulti> curl_;
};

}  // namespace zelvik

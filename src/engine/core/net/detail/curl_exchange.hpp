#pragma once
#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/net/http_client.hpp"
#include "engine/core/net/http_exchange.hpp"
#include "engine/core/net/http_request.hpp"
#include "engine/core/net/network_error.hpp"

namespace zelvik {

// The curl side of an HttpExchange: one request of the shared client on a multi handle that its owner drives
// together with many others, the answer pushed to a handler piece by piece.
// It keeps the client's settings (user agent, time-outs, trust, proxy) and
// follows redirects under check_redirect on the same multi handle. The
// request's cancel flag stops it within one turn of the driver.
class CurlExchange {
 public:
  // Adds the request to `multi`. A failure to start is reported by the first
  // call of finished(). With `share_connection` the request waits for a
  // place on the host's multiplexed connection being opened rather than
  // opening its own.
  CurlExchange(std::shared_ptr<const HttpClient> client, CURLM* multi, HttpRequest request,
               HttpAnswerHandler& handler, HttpExchange& face, bool share_connection = true);
  ~CurlExchange();  // takes its transfer off the multi handle
  CurlExchange(const CurlExchange&) = delete;
  CurlExchange& operator=(const CurlExchange&) = delete;

  // The exchange whose transfer an easy handle is; nothing for a foreign one.
  static CurlExchange* of(CURL* easy);

  // Called by the driver when curl reports this exchange's transfer done with
  // `code`. Nothing while the exchange goes on (a redirect was followed);
  // otherwise its outcome. A stop by the handler is a failure too.
  std::optional<NetworkResult<void>> finished(CURLcode code);
  // A failure that prevented the start, to report without waiting for curl.
  const std::optional<NetworkError>& start_error() const { return start_error_; }

  HttpAnswerHandler& handler() const { return *handler_; }
  void set_handler(HttpAnswerHandler& handler) { handler_ = &handler; }
  // The exchange as its owner holds it.
  HttpExchange& face() const { return face_; }
  // True once the final answer's headers were handed to the handler.
  bool answered() const { return answered_; }
  // Lets a transfer whose handler held a piece read on.
  void resume();
  // Takes the transfer off the multi handle, its connection closed with it.
  void abandon();

 private:
  void start();
  void stop_transfer();
  static size_t on_header(char* data, size_t size, size_t count, void* self);
  static size_t on_body(char* data, size_t size, size_t count, void* self);
  static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  bool deliver_answer();

  std::shared_ptr<const HttpClient> client_;
  CURLM* multi_;
  HttpRequest request_;
  HttpAnswerHandler* handler_;
  HttpExchange& face_;
  bool share_connection_;
  std::vector<std::string> visited_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;

  CURL* easy_ = nullptr;
  curl_slist* request_headers_ = nullptr;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  HttpHeaders response_headers_;
  std::optional<std::string> redirect_to_;
  std::optional<NetworkError> start_error_;
  bool answered_ = false;
  bool stopped_ = false;
};

// The curl side of an HttpMulti: a multi handle borrowed from the shared client's pool, on which one thread
// drives many exchanges at once.
class CurlMulti {
 public:
  CurlMulti(std::shared_ptr<const HttpClient> client, ConnectionPlan plan);
  ~CurlMulti();  // every exchange on it must be gone first
  CurlMulti(const CurlMulti&) = delete;
  CurlMulti& operator=(const CurlMulti&) = delete;

  const std::shared_ptr<const HttpClient>& client() const { return client_; }
  CURLM* handle() const { return multi_; }
  const ConnectionPlan& plan() const { return plan_; }

  // Moves every exchange on as far as it goes without waiting, then calls
  // `ended` with each exchange that has come to its outcome.
  void perform(const std::function<void(CurlExchange&, NetworkResult<void>)>& ended);
  // Waits for network activity, a wake() or at most `limit`.
  void wait(std::chrono::milliseconds limit);
  // Ends the current or next wait.
  void wake();
  // A wake() to hand to other threads: it stays safe to call after the
  // CurlMulti is gone (it then does nothing).
  std::function<void()> waker() const;

 private:
  // A bulk plan's bound of connections is widened once a host is seen to
  // answer over HTTP/1.x.
  void note_protocol(CURL* easy);

  std::shared_ptr<const HttpClient> client_;
  ConnectionPlan plan_;
  bool one_request_per_connection_ = false;
  CURLM* multi_;
  // Shared with late callers of wake() from other threads.
  struct Waker {
    std::mutex mutex;
    CURLM* multi = nullptr;
  };
  std::shared_ptr<Waker> waker_;
};

}  // namespace zelvik

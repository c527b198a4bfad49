/*
 * Builds clients and sends requests through them, one HttpTransfer per hop. The send loop waits
 * for a hop's headers, then either hands the still open transfer to the response or lets
 * follow_redirect prepare the next hop. All hops share one deadline and one list of visited URLs.
 */
#include "engine/core/net/http_client.hpp"

#include "engine/core/net/detail/curl_session.hpp"
#include "engine/core/net/detail/http_transfer.hpp"
#include "engine/core/net/http_redirect.hpp"

namespace zelvik {

HttpClient::HttpClient(HttpClientSettings settings, std::unique_ptr<CurlSession> session)
    : settings_(std::move(settings)), session_(std::move(session)) {}

HttpClient::~HttpClient() = default;

std::shared_ptr<HttpClient> HttpClient::unusable(std::string reason) {
  HttpClientSettings none;
  // The session gets default settings and is not used for sending, since send returns the reason
  // before it makes a transfer.
  auto session = std::make_unique<CurlSession>(none);
  std::shared_ptr<HttpClient> client(new HttpClient(std::move(none), std::move(session)));
  client->unusable_reason_ = std::move(reason);
  return client;
}

Result<std::shared_ptr<HttpClient>> build_http_client(bool system_store, std::optional<ProxySettings> proxy,
                                                      HttpTestSettings test) {
  HttpClientSettings settings{system_store, std::move(proxy), std::move(test)};
  auto session = CurlSession::build(settings);
  if (!session) return std::unexpected(session.error());
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(settings), std::move(*session)));
}

NetworkResult<HttpResponse> HttpClient::send(HttpRequest request) const {
  if (unusable_reason_) return std::unexpected(NetworkError{.text = *unusable_reason_});
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> deadline;
  if (request.timeout) deadline = Clock::now() + *request.timeout;
  std::vector<std::string> visited{request.url};
  for (;;) {
    std::optional<std::chrono::milliseconds> remaining;
    if (deadline) {
      // Each hop gets only what is left of the whole limit: after 4 s of a 10 s limit, the next
      // has 6 s. Rounding up keeps a last 0.3 ms as 1 ms instead of cutting it to zero.
      remaining = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (remaining->count() <= 0) {
        return std::unexpected(NetworkError{.text = "operation timed out", .timeout = true});
      }
    }
    auto transfer = std::make_unique<HttpTransfer>(shared_from_this(), request, remaining);
    if (auto ready = transfer->wait_for_headers(); !ready) return std::unexpected(ready.error());
    int status = transfer->status();
    std::optional<std::string> location = transfer->header("location");
    // A redirect status without a Location header has nowhere to go, so it is returned as the
    // final answer.
    if (!is_redirect_status(status) || !location) {
      return HttpResponse(std::move(transfer), std::move(visited));
    }
    if (auto followed = follow_redirect(request, status, *location, visited); !followed) {
      return std::unexpected(followed.error());
    }
  }
}

}  // namespace zelvik

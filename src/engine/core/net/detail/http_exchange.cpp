/*
 * Joins the public HttpExchange and HttpMulti to CurlExchange and CurlMulti, which do the work
 * behind them. An exchange starts on the curl handle of the HttpMulti it is given, and its outcome
 * comes back through perform, where face() leads from the curl object to the public one.
 */
#include "engine/core/net/http_exchange.hpp"

#include "engine/core/net/detail/curl_exchange.hpp"

namespace zelvik {

// The curl side keeps a reference to *this, so the exchange has to stay at its address. A bulk
// plan passes false for sharing, so its requests do not wait for a connection still being opened.
HttpExchange::HttpExchange(HttpMulti& multi, HttpRequest request, HttpAnswerHandler& handler)
    : curl_(std::make_unique<CurlExchange>(multi.client(), multi.curl().handle(), std::move(request), handler,
                                           *this, !multi.curl().plan().bulk())) {}

HttpExchange::~HttpExchange() = default;

const std::optional<NetworkError>& HttpExchange::start_error() const { return curl_->start_error(); }

HttpAnswerHandler& HttpExchange::handler() const { return curl_->handler(); }

void HttpExchange::set_handler(HttpAnswerHandler& handler) { curl_->set_handler(handler); }

bool HttpExchange::answered() const { return curl_->answered(); }

void HttpExchange::resume() { curl_->resume(); }

void HttpExchange::abandon() { curl_->abandon(); }

HttpMulti::HttpMulti(std::shared_ptr<const HttpClient> client, ConnectionPlan plan)
    : curl_(std::make_unique<CurlMulti>(std::move(client), plan)) {}

HttpMulti::~HttpMulti() = default;

const std::shared_ptr<const HttpClient>& HttpMulti::client() const { return curl_->client(); }

void HttpMulti::perform(const std::function<void(HttpExchange&, NetworkResult<void>)>& ended) {
  curl_->perform([&](CurlExchange& exchange, NetworkResult<void> outcome) {
    ended(exchange.face(), std::move(outcome));
  });
}

void HttpMulti::wait(std::chrono::milliseconds limit) { curl_->wait(limit); }

void HttpMulti::wake() { curl_->wake(); }

std::function<void()> HttpMulti::waker() const { return curl_->waker(); }

}  // namespace zelvik

/*
 * Drives HTTP transfers on a curl multi handle and passes each answer to its handler. CurlExchange
 * owns one request across its redirects: start sets up an easy handle, curl's callbacks collect
 * headers and deliver the status and body, and finished turns curl's result into an outcome or
 * starts the next hop. CurlMulti borrows a multi handle from the client's session, and its owner
 * alternates perform and wait. Only the waker is guarded by a mutex; the callbacks run inside the
 * curl calls made on the driving thread.
 */
#include "engine/core/net/detail/curl_exchange.hpp"

#include <algorithm>

#include "engine/core/net/detail/curl_session.hpp"
#include "engine/core/net/detail/http_transfer.hpp"
#include "engine/core/net/http_redirect.hpp"

namespace zelvik {

namespace {

// Bytes curl reads from a connection per turn: fewer, larger pieces for the
// handler to hash and write.
constexpr long kReceiveBuffer = 256 * 1024;
// curl's own bound of streams on one multiplexed connection.
constexpr size_t kDefaultStreams = 100;

}  // namespace

CurlExchange::CurlExchange(std::shared_ptr<const HttpClient> client, CURLM* multi, HttpRequest request,
                           HttpAnswerHandler& handler, HttpExchange& face, bool share_connection)
    : client_(std::move(client)),
      multi_(multi),
      request_(std::move(request)),
      handler_(&handler),
      face_(face),
      share_connection_(share_connection) {
  // The first address opens the list that follow_redirect is given on each hop.
  visited_.push_back(request_.url);
  // Fixed once as a point in time, so redirects share one budget: with a timeout of 30 s and 12 s
  // spent, the next hop starts with 18 s.
  if (request_.timeout) deadline_ = std::chrono::steady_clock::now() + *request_.timeout;
  start();
}

// Takes the easy handle off multi_, so the multi handle must still be alive here.
CurlExchange::~CurlExchange() { stop_transfer(); }

CurlExchange* CurlExchange::of(CURL* easy) {
  char* owner = nullptr;
  curl_easy_getinfo(easy, CURLINFO_PRIVATE, &owner);
  return reinterpret_cast<CurlExchange*>(owner);
}

// Runs for the first request and again after each redirect. A failure is not returned but left in
// start_error_, which finished reports ahead of everything else; an easy handle already made stays
// for stop_transfer.
void CurlExchange::start() {
  if (client_->unusable_reason()) {
    start_error_ = NetworkError{.text = *client_->unusable_reason()};
    return;
  }
  std::optional<std::chrono::milliseconds> remaining;
  if (deadline_) {
    // Rounded up so that a deadline still ahead never turns into zero: 0.4 ms left gives 1 ms,
    // where truncation would give 0 and count as timed out.
    remaining = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
    if (remaining->count() <= 0) {
      start_error_ = NetworkError{.text = "operation timed out", .timeout = true};
      return;
    }
  }
  easy_ = curl_easy_init();
  if (easy_ == nullptr) {
    start_error_ = NetworkError{.text = "out of memory while starting a transfer"};
    return;
  }
  if (auto configured = client_->session().configure(easy_, request_.url); !configured) {
    start_error_ = NetworkError{.text = configured.error()};
    return;
  }
  // CurlExchange::of reads this pointer back from a finished handle. It and the callback data
  // below hold the object's address, so the exchange must stay in place while the transfer runs.
  curl_easy_setopt(easy_, CURLOPT_PRIVATE, reinterpret_cast<char*>(this));
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_buffer_);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlExchange::on_header);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlExchange::on_body);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  // Many requests to one HTTP/2 host share its first connection rather than
  // each opening its own (unless the multi handle's plan spreads them).
  curl_easy_setopt(easy_, CURLOPT_PIPEWAIT, share_connection_ ? 1L : 0L);
  // curl calls the progress function only with NOPROGRESS off, so it is switched on just for
  // requests that can be cancelled.
  if (request_.cancel != nullptr) {
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &CurlExchange::on_progress);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
  }
  // curl does not copy the header list; it is kept in a member and freed only after the easy
  // handle is gone.
  request_headers_ = set_request(easy_, request_, request_.body, remaining);
  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
    start_error_ = NetworkError{.text = "could not start a transfer"};
  }
}

void CurlExchange::stop_transfer() {
  // The order is curl's: off the multi handle first, then cleanup. Clearing both pointers makes a
  // second call harmless, as when the destructor follows abandon.
  if (easy_ != nullptr) {
    curl_multi_remove_handle(multi_, easy_);
    curl_easy_cleanup(easy_);
    easy_ = nullptr;
  }
  curl_slist_free_all(request_headers_);
  request_headers_ = nullptr;
}

bool CurlExchange::deliver_answer() {
  // Set before the handler is called, so an answer it refuses is not delivered a second time by
  // on_body or finished.
  answered_ = true;
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  if (!handler_->on_answer(static_cast<int>(status), response_headers_)) stopped_ = true;
  return !stopped_;
}

size_t CurlExchange::on_header(char* data, size_t size, size_t count, void* self) {
  auto* exchange = static_cast<CurlExchange*>(self);
  // Returning the full count tells curl the line was consumed; any other count aborts the
  // transfer.
  if (!take_header_line({data, size * count}, exchange->response_headers_)) return size * count;
  long status = 0;
  curl_easy_getinfo(exchange->easy_, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return size * count;  // an interim answer
  // A redirect status without a location header is no redirect here: it goes to the handler as an
  // ordinary answer.
  if (auto location = find_header(exchange->response_headers_, "location");
      location && is_redirect_status(static_cast<int>(status))) {
    // The 0 returned next makes curl end with a write error. finished looks at redirect_to_ before
    // the code, so that error is not reported.
    exchange->redirect_to_ = std::move(location);
    return 0;  // the redirect's own body is of no use
  }
  return exchange->deliver_answer() ? size * count : 0;
}

size_t CurlExchange::on_body(char* data, size_t size, size_t count, void* self) {
  auto* exchange = static_cast<CurlExchange*>(self);
  // Covers a body that arrives before on_header has delivered the answer, so the handler sees the
  // status first.
  if (!exchange->answered_ && !exchange->deliver_answer()) return 0;
  // The same cancel test as between pieces, made before the handler gets more data; the zeros are
  // ignored.
  if (on_progress(self, 0, 0, 0, 0) != 0) return 0;
  switch (exchange->handler_->on_body({data, size * count})) {
    case BodyPiece::Taken:
      return size * count;
    case BodyPiece::Held:
      // curl keeps this piece and passes it again after resume, so a handler that answers Held
      // must not have used any of it.
      return CURL_WRITEFUNC_PAUSE;
    case BodyPiece::Refused:
      break;
  }
  exchange->stopped_ = true;
  return 0;
}

void CurlExchange::resume() {
  // curl may call on_body with the held piece before this call returns, so the handler must be
  // ready for it.
  if (easy_ != nullptr) curl_easy_pause(easy_, CURLPAUSE_CONT);
}

void CurlExchange::abandon() {
  // Read when the transfer is taken off: its connection is then closed, not
  // returned to the pool (with no other stream on it).
  if (easy_ != nullptr) curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L);
  stop_transfer();
}

// A result other than zero makes curl abort the transfer.
int CurlExchange::on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const std::atomic<bool>* cancel = static_cast<CurlExchange*>(self)->request_.cancel;
  return cancel != nullptr && cancel->load() ? 1 : 0;
}

// Nothing returned means that a redirect was followed and the exchange is running again; its
// outcome comes with a later message. The cancel is tested before the redirect and the code, so a
// cancelled transfer reads as cancelled whatever curl reported, and no further hop starts.
std::optional<NetworkResult<void>> CurlExchange::finished(CURLcode code) {
  if (start_error_) return std::unexpected(*start_error_);
  if (request_.cancel != nullptr && request_.cancel->load()) {
    return std::unexpected(NetworkError{.text = "transfer cancelled", .cancelled = true});
  }
  if (redirect_to_) {
    long status = 0;
    // Read now, because stop_transfer below frees the handle that holds it.
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    // Taken out and cleared, or the next hop would look like a redirect too.
    std::string location = *std::exchange(redirect_to_, std::nullopt);
    if (auto followed = follow_redirect(request_, static_cast<int>(status), location, visited_); !followed) {
      return std::unexpected(followed.error());
    }
    stop_transfer();
    // The next answer must not inherit this one's headers, above all its location.
    response_headers_.clear();
    start();
    if (start_error_) return std::unexpected(*start_error_);
    return std::nullopt;
  }
  // An answer that ended well without reaching the handler is delivered now; a refusal then counts
  // as a write error, as it does in the callbacks.
  if (code == CURLE_OK && !answered_ && !deliver_answer()) code = CURLE_WRITE_ERROR;
  if (code != CURLE_OK) return std::unexpected(transfer_failure(code, error_buffer_));
  return NetworkResult<void>{};
}

CurlMulti::CurlMulti(std::shared_ptr<const HttpClient> client, ConnectionPlan plan)
    : client_(std::move(client)),
      plan_(plan),
      multi_(client_->session().acquire_multi()),
      waker_(std::make_shared<Waker>()) {
  waker_->multi = multi_;
  if (multi_ == nullptr) return;
  // A pooled handle keeps the settings of its last user: both are set each time.
  curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(plan_.connections_per_host));
  // A bulk plan with 0 streams per connection is raised to 1; a plan that is not bulk gets curl's
  // usual 100.
  curl_multi_setopt(
      multi_, CURLMOPT_MAX_CONCURRENT_STREAMS,
      static_cast<long>(plan_.bulk() ? std::max<size_t>(plan_.streams_per_connection, 1) : kDefaultStreams));
}

CurlMulti::~CurlMulti() {
  {
    // The waker is emptied under its lock before the handle goes back, so a late wake from another
    // thread cannot touch a handle that may already serve someone else.
    std::lock_guard lock(waker_->mutex);
    waker_->multi = nullptr;
  }
  if (multi_ != nullptr) client_->session().release_multi(multi_);
}

void CurlMulti::perform(const std::function<void(CurlExchange&, NetworkResult<void>)>& ended) {
  if (multi_ == nullptr) return;
  int running = 0;
  // Runs the callbacks of every transfer that is ready. Outcomes are read afterwards from the
  // message queue, which is drained in full.
  curl_multi_perform(multi_, &running);
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    CurlExchange* exchange = CurlExchange::of(message->easy_handle);
    if (exchange == nullptr) continue;
    // Must come before finished, which frees the easy handle when it follows a redirect. The
    // message is no longer valid after that either, so its result is passed by value.
    if (message->data.result == CURLE_OK) note_protocol(message->easy_handle);
    if (auto outcome = exchange->finished(message->data.result)) ended(*exchange, std::move(*outcome));
  }
}

void CurlMulti::note_protocol(CURL* easy) {
  // The raise is needed once for each multi handle in use; the flag keeps later HTTP/1.1 answers
  // from setting it again.
  if (!plan_.bulk() || one_request_per_connection_) return;
  long version = 0;
  curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
  if (version != CURL_HTTP_VERSION_1_0 && version != CURL_HTTP_VERSION_1_1) return;
  // Over HTTP/1.1 a connection carries one request at a time: the plan's
  // requests at once need as many connections as it has streams in all, or
  // a set of small files (latency-bound) would go at a fraction of its pace.
  one_request_per_connection_ = true;
  // With 2 connections of 8 streams planned, the cap goes from 2 to 16 connections per host.
  curl_multi_setopt(
      multi_, CURLMOPT_MAX_HOST_CONNECTIONS,
      static_cast<long>(plan_.connections_per_host * std::max<size_t>(plan_.streams_per_connection, 1)));
}

void CurlMulti::wait(std::chrono::milliseconds limit) {
  // Returns early on socket activity or a wake. A wake sent while nobody is polling is not lost:
  // the next poll returns at once.
  if (multi_ != nullptr) curl_multi_poll(multi_, nullptr, 0, static_cast<int>(limit.count()), nullptr);
}

void CurlMulti::wake() { waker()(); }

std::function<void()> CurlMulti::waker() const {
  // The function holds the shared waker and not this object, so it can be kept and called from
  // another thread after the CurlMulti is gone; it then does nothing.
  return [waker = waker_] {
    std::lock_guard lock(waker->mutex);
    if (waker->multi != nullptr) curl_multi_wakeup(waker->multi);
  };
}

}  // namespace zelvik

/*
 * Runs one HTTP request on a multi handle of its own, driven by the thread that calls
 * wait_for_headers or next_chunk. The constructor borrows the multi handle from the client's
 * session and only queues the request; bytes move when drive runs curl. The callbacks then put
 * headers and body into members that the waiting condition looks at. A failed setup is kept and
 * returned by each later wait. The destructor hands the multi handle back for the next transfer.
 */
#include "engine/core/net/detail/http_transfer.hpp"

#include <fmt/format.h>

#include "engine/core/net/detail/curl_session.hpp"

namespace zelvik {

namespace {

// Covers name lookup, connecting and the TLS handshake. A time-out while connecting arrives as
// CURLE_OPERATION_TIMEDOUT, so it counts as a time-out and not as a connect failure.
bool is_connect_failure(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return true;
    default:
      return false;
  }
}

std::string_view trim_line(std::string_view text) {
  while (!text.empty() &&
         (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

}  // namespace

// The caller owns the returned list and frees it after the transfer, since curl keeps only the
// pointer. The same holds for the body, which has to outlive the transfer unchanged.
curl_slist* set_request(CURL* easy, const HttpRequest& request, const std::string& body,
                        std::optional<std::chrono::milliseconds> timeout) {
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET" || !body.empty()) {
    // POSTFIELDS turns the request into a POST, so any other method, including a GET with a body,
    // gets its own name back through CUSTOMREQUEST. The explicit size lets the body contain zero
    // bytes.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    headers = curl_slist_append(headers, fmt::format("{}: {}", name, value).c_str());
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  // Bounds the whole transfer, body included; curl takes 0 as no limit.
  if (timeout) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout->count()));
  return headers;
}

// Returns true at the blank line that ends a header block. After "HTTP/1.1 100 Continue" and its
// blank line, the next status line clears the list, so just the later answer's headers remain.
bool take_header_line(std::string_view line, HttpHeaders& headers) {
  if (line.starts_with("HTTP/")) {
    headers.clear();  // a new answer: an interim one came before
  } else if (trim_line(line).empty()) {
    return true;
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    headers.emplace_back(std::string(trim_line(line.substr(0, colon))),
                         std::string(trim_line(line.substr(colon + 1))));
  }
  return false;
}

// The buffer is empty when curl has nothing to add to the general text; otherwise its detail
// becomes the inner error. The flags are then set again on the outer error.
NetworkError transfer_failure(CURLcode code, const char* error_buffer) {
  NetworkError error{.text = curl_easy_strerror(code),
                     .timeout = code == CURLE_OPERATION_TIMEDOUT,
                     .connect = is_connect_failure(code)};
  std::string_view detail = trim_line(error_buffer);
  if (!detail.empty() && detail != error.text) {
    NetworkError outer = NetworkError::wrapping(error.text, NetworkError{.text = std::string(detail)});
    outer.timeout = error.timeout;
    outer.connect = error.connect;
    return outer;
  }
  return error;
}

HttpTransfer::HttpTransfer(std::shared_ptr<const HttpClient> client, const HttpRequest& request,
                           std::optional<std::chrono::milliseconds> timeout)
    : client_(std::move(client)), request_body_(request.body), cancel_(request.cancel) {
  multi_ = client_->session().acquire_multi();
  easy_ = curl_easy_init();
  if (multi_ == nullptr || easy_ == nullptr) {
    setup_error_ = NetworkError{.text = "out of memory while starting a transfer"};
    return;
  }
  if (auto configured = client_->session().configure(easy_, request.url); !configured) {
    setup_error_ = NetworkError{.text = configured.error()};
    return;
  }
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_buffer_);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &HttpTransfer::on_header);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &HttpTransfer::on_body);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  // The member copy of the body is passed because curl reads it while the transfer runs, when the
  // caller's request may be gone.
  request_headers_ = set_request(easy_, request, request_body_, timeout);
  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
    setup_error_ = NetworkError{.text = "could not start a transfer"};
  }
}

// The easy handle leaves the multi handle before either is given up, so the next borrower finds no
// foreign transfer on it. The header list is freed once curl no longer uses it.
HttpTransfer::~HttpTransfer() {
  if (easy_ != nullptr) {
    if (multi_ != nullptr) curl_multi_remove_handle(multi_, easy_);
    curl_easy_cleanup(easy_);
  }
  curl_slist_free_all(request_headers_);
  if (multi_ != nullptr) client_->session().release_multi(multi_);
}

size_t HttpTransfer::on_header(char* data, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<HttpTransfer*>(self);
  if (take_header_line({data, size * count}, transfer->response_headers_)) {
    long status = 0;
    curl_easy_getinfo(transfer->easy_, CURLINFO_RESPONSE_CODE, &status);
    // An interim answer such as 100 also ends with a blank line, but waiting goes on until a
    // status of 200 or more.
    if (status >= 200) transfer->headers_done_ = true;
  }
  return size * count;
}

size_t HttpTransfer::on_body(char* data, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<HttpTransfer*>(self);
  transfer->headers_done_ = true;
  transfer->pending_.append(data, size * count);
  return size * count;
}

// Runs curl until ready() holds or the transfer ends. Success means no more than that, so callers
// look at result_ for the transfer's own failure. Because ready() is tested before the cancel
// flag, data already buffered is still handed out after a cancel.
template <class Ready>
NetworkResult<void> HttpTransfer::drive(Ready ready) {
  if (setup_error_) return std::unexpected(*setup_error_);
  while (!ready() && !finished_) {
    if (cancel_ != nullptr && cancel_->load()) {
      return std::unexpected(NetworkError{.text = "transfer cancelled", .cancelled = true});
    }
    int running = 0;
    CURLMcode code = curl_multi_perform(multi_, &running);
    if (code != CURLM_OK) return std::unexpected(NetworkError{.text = curl_multi_strerror(code)});
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
        finished_ = true;
        result_ = message->data.result;
      }
    }
    // The callbacks run inside curl_multi_perform, so the condition may hold by now; polling first
    // could delay the caller by up to a second.
    if (ready() || finished_) break;
    // A cancel flag is looked at a few times a second; otherwise curl's own
    // timers bound the wait.
    curl_multi_poll(multi_, nullptr, 0, cancel_ != nullptr ? 100 : 1000, nullptr);
  }
  return {};
}

NetworkResult<void> HttpTransfer::wait_for_headers() {
  if (auto driven = drive([this] { return headers_done_; }); !driven) return driven;
  // The transfer ended without a final header block. If the headers did arrive, a later failure is
  // left for next_chunk to report.
  if (!headers_done_) {
    if (result_ != CURLE_OK) return std::unexpected(transfer_failure(result_, error_buffer_));
    headers_done_ = true;
  }
  return {};
}

NetworkResult<std::optional<std::string>> HttpTransfer::next_chunk() {
  if (auto driven = drive([this] { return !pending_.empty(); }); !driven) {
    return std::unexpected(driven.error());
  }
  // Buffered bytes go out before any failure: if 3000 bytes arrive and the connection then breaks,
  // one call returns the 3000 bytes and the next returns the error. An empty optional marks a
  // complete body.
  if (!pending_.empty()) return std::exchange(pending_, {});
  if (result_ != CURLE_OK) return std::unexpected(transfer_failure(result_, error_buffer_));
  return std::optional<std::string>{};
}

int HttpTransfer::status() const {
  long status = 0;
  if (easy_ != nullptr) curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  return static_cast<int>(status);
}

std::optional<uint64_t> HttpTransfer::content_length() const {
  curl_off_t length = -1;
  if (easy_ != nullptr) curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  // curl reports -1 for an unknown length, while 0 is a real one.
  if (length < 0) return std::nullopt;
  return static_cast<uint64_t>(length);
}

std::optional<std::string> HttpTransfer::header(std::string_view name) const {
  return find_header(response_headers_, name);
}

// Any version without a case, including the 0 before an answer, is named HTTP/1.1.
std::string_view HttpTransfer::protocol() const {
  long version = 0;
  if (easy_ != nullptr) curl_easy_getinfo(easy_, CURLINFO_HTTP_VERSION, &version);
  switch (version) {
    case CURL_HTTP_VERSION_2_0:
      return "HTTP/2";
    case CURL_HTTP_VERSION_3:
      return "HTTP/3";
    case CURL_HTTP_VERSION_1_0:
      return "HTTP/1.0";
    default:
      return "HTTP/1.1";
  }
}

}  // namespace zelvik

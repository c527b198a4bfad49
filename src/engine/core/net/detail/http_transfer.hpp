#pragma once
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/net/http_client.hpp"
#include "engine/core/net/http_request.hpp"
#include "engine/core/net/network_error.hpp"

namespace zelvik {

// Sets the request's URL, method, headers, body and time limit on an easy
// handle. The body is not copied and must outlive the transfer; the returned
// header list is freed by the caller after it.
curl_slist* set_request(CURL* easy, const HttpRequest& request, const std::string& body,
                        std::optional<std::chrono::milliseconds> timeout);

// Adds one received header line to `headers` (a status line starts a new
// answer); true for the blank line that ends a block of headers.
bool take_header_line(std::string_view line, HttpHeaders& headers);

// The failure of an ended transfer: curl's text for the code, with the detail
// of its error buffer as the cause.
NetworkError transfer_failure(CURLcode code, const char* error_buffer);

// One exchange (one hop of a request) on a multi handle borrowed from the
// client. The transfer moves only while its owner waits for headers or asks
// for the next piece of the body, so an unread body is never buffered whole.
class HttpTransfer {
 public:
  HttpTransfer(std::shared_ptr<const HttpClient> client, const HttpRequest& request,
               std::optional<std::chrono::milliseconds> timeout);
  ~HttpTransfer();
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  NetworkResult<void> wait_for_headers();
  NetworkResult<std::optional<std::string>> next_chunk();

  int status() const;
  std::optional<uint64_t> content_length() const;
  std::optional<std::string> header(std::string_view name) const;
  std::string_view protocol() const;

 private:
  static size_t on_header(char* data, size_t size, size_t count, void* self);
  static size_t on_body(char* data, size_t size, size_t count, void* self);
  template <class Ready>
  NetworkResult<void> drive(Ready ready);

  std::shared_ptr<const HttpClient> client_;
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  curl_slist* request_headers_ = nullptr;
  std::string request_body_;
  const std::atomic<bool>* cancel_ = nullptr;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  std::optional<NetworkError> setup_error_;

  HttpHeaders response_headers_;
  std::string pending_;  // body bytes received and not yet handed out
  bool headers_done_ = false;
  bool finished_ = false;
  CURLcode result_ = CURLE_OK;
};

}  // namespace zelvik

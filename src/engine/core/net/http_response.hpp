#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/net/network_error.hpp"

namespace zelvik {

class HttpTransfer;

// An answer whose status and headers have arrived; its body is read piece by
// piece, so a caller never holds more of it than it chooses to. The response
// keeps its client alive until it is dropped; dropping it mid-body ends the
// transfer.
class HttpResponse {
 public:
  HttpResponse(std::unique_ptr<HttpTransfer> transfer, std::vector<std::string> visited);
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  ~HttpResponse();

  int status() const;
  // The status with its standard phrase, such as "404 Not Found".
  std::string status_text() const;
  // The body length the server declared in advance, when it did.
  std::optional<uint64_t> content_length() const;
  // The last value of a header, matched without regard to case.
  std::optional<std::string> header(std::string_view name) const;
  // "HTTP/1.1" or "HTTP/2".
  std::string_view protocol() const;
  // The URL that gave this answer, after redirects.
  const std::string& url() const { return visited_.back(); }
  // Every URL this request visited, the first one included.
  const std::vector<std::string>& visited() const { return visited_; }

  // The next piece of the body; nothing once the body is complete. A transport
  // failure while reading (a cut connection, the read time-out) is the error.
  NetworkResult<std::optional<std::string>> next_chunk();

 private:
  std::unique_ptr<HttpTransfer> transfer_;
  std::vector<std::string> visited_;
};

}  // namespace zelvik

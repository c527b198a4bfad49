/*
 * Turns the ways an exchange can go wrong into a DownloadFailure, and checks that a partial answer
 * covers the range asked for. An HTTP status outside 2xx and a transfer that broke off are
 * reported by separate functions, so a caller can tell a server's refusal from a cut line.
 */
#include "engine/core/download/transfer_receiver.hpp"

#include <fmt/format.h>

#include "engine/core/net/http_status.hpp"
#include "engine/core/net/retry_after.hpp"

namespace zelvik {

std::optional<DownloadFailure> status_failure(int status, const std::string& address,
                                              const HttpHeaders& headers) {
  if (status >= 200 && status <= 299) return std::nullopt;
  DownloadFailure failure{
      .kind = FailureKind::HttpStatus, .status = status, .address = address, .reason = status_text(status)};
  if (status == 429 || status == 503) {
    if (const auto value = find_header(headers, "retry-after")) {
      // The wall clock is needed here, since a Retry-After may be a date as well as a number of
      // seconds.
      failure.retry_after = retry_after_wait(*value, std::chrono::system_clock::now());
    }
  }
  return failure;
}

DownloadFailure transfer_failure(const NetworkError& error, bool answered, const std::string& address) {
  DownloadFailure failure{.kind = FailureKind::Transport, .address = address};
  if (!answered) {
    failure.reason = network_error_text(error);
    return failure;
  }
  // The client's own description of the failed read, with its cause.
  std::string read = error.cause ? fmt::format("{}: {}", error.text, error.root_cause().text) : error.text;
  failure.kind = FailureKind::BodyCut;
  failure.reason = fmt::format("обрыв загрузки ({})", read);
  return failure;
}

bool content_range_is(const std::optional<std::string>& content_range, uint64_t first, uint64_t last,
                      uint64_t total) {
  return content_range && *content_range == fmt::format("bytes {}-{}/{}", first, last, total);
}

}  // namespace zelvik

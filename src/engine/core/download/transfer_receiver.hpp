#pragma once
// What the transfers of a download set share: the handler of one exchange,
// the failures every exchange reports alike, and the watch that tells a
// transfer stopped on its connection.
#include <chrono>
#include <optional>
#include <string>

#include "engine/core/download/download_set.hpp"
#include "engine/core/net/http_exchange.hpp"
#include "engine/core/net/network_error.hpp"

namespace zelvik {

// Whoever handles an exchange of a set: a whole download, or one range of a
// file fetched in several.
class Receiver : public HttpAnswerHandler {
 public:
  virtual void exchange_ended(NetworkResult<void> outcome) = 0;
};

// The failure of an answer outside 2xx at `address`; nothing for a 2xx one.
std::optional<DownloadFailure> status_failure(int status, const std::string& address);

// The failure of an exchange that ended without success: a cut body once the
// answer had come, a failed transport before it.
DownloadFailure transfer_failure(const NetworkError& error, bool answered, const std::string& address);

// True when a Content-Range header is exactly "bytes FIRST-LAST/TOTAL".
bool content_range_is(const std::optional<std::string>& content_range, uint64_t first, uint64_t last,
                      uint64_t total);

// When a transfer last received anything. One whose answer has begun and
// that has then received nothing for the set's stall time sits on a
// connection that has stopped moving (a flow starved in a full queue, or
// waiting out retransmission time-outs, which on a busy line can take
// seconds while the other connections go on); it is asked again on another
// connection, a few times at most, so that a line where everything is slow
// never gets more than a few extra requests. A stall never fails a
// transfer: without restarts left it waits as before.
class StallWatch {
 public:
  using Clock = std::chrono::steady_clock;

  void moved() { last_ = Clock::now(); }
  // When the transfer counts as stalled, while restarts are left.
  std::optional<Clock::time_point> deadline(std::chrono::milliseconds after) const {
    if (restarts_ >= kStallRestarts) return std::nullopt;
    return last_ + after;
  }
  void restarted() { ++restarts_; }

 private:
  Clock::time_point last_ = Clock::now();
  int restarts_ = 0;
};

}  // namespace zelvik

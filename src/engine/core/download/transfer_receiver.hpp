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

// The bytes a second of whatever it is fed, over its last whole second.
class PaceMeter {
 public:
  using Clock = std::chrono::steady_clock;

  void restart() {
    window_start_ = Clock::now();
    window_bytes_ = 0;
    pace_.reset();
  }
  void add(uint64_t bytes) {
    roll();
    window_bytes_ += bytes;
  }
  // Nothing until a whole second has passed.
  std::optional<double> pace() {
    roll();
    return pace_;
  }

 private:
  static constexpr std::chrono::milliseconds kWindow{1000};

  void roll() {
    const auto now = Clock::now();
    const auto elapsed = now - window_start_;
    if (elapsed < kWindow) return;
    pace_ = static_cast<double>(window_bytes_) / std::chrono::duration<double>(elapsed).count();
    window_start_ = now;
    window_bytes_ = 0;
  }

  Clock::time_point window_start_ = Clock::now();
  uint64_t window_bytes_ = 0;
  std::optional<double> pace_;
};

// When a transfer last received anything, and at what pace. One whose
// answer has begun and that has then received nothing for the set's stall
// time sits on a connection that has stopped moving (a flow starved in a
// full queue, or waiting out retransmission time-outs, which on a busy line
// can take seconds while the other connections go on); it is asked again on
// another connection, a few times at most, so that a line where everything
// is slow never gets more than a few extra requests. A stall never fails a
// transfer: without restarts left it waits as before.
class StallWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // A request went: nothing came of it yet, its pace is not known.
  void began() {
    last_ = Clock::now();
    pace_.restart();
  }
  // Something came: the answer, or `bytes` of the body.
  void moved(uint64_t bytes = 0) {
    last_ = Clock::now();
    pace_.add(bytes);
  }
  // When the transfer counts as stalled, while restarts are left.
  std::optional<Clock::time_point> deadline(std::chrono::milliseconds after) const {
    if (restarts_ >= kStallRestarts) return std::nullopt;
    return last_ + after;
  }
  // True when, at its pace, the bytes it lacks would take longer than
  // kSlowToEnd while its set has shown a pace kSlowerThanTheSet times its
  // own, and restarts are left: at the end of a set, a connection that a
  // busy line held back recovers its pace more slowly than a fresh one
  // finds it. On a line that is slow as a whole nothing is asked again.
  bool slow(uint64_t lacking, std::optional<double> set_pace) {
    const auto own = pace_.pace();
    if (restarts_ >= kStallRestarts || !own || !set_pace || *own * kSlowerThanTheSet > *set_pace)
      return false;
    return static_cast<double>(lacking) > *own * std::chrono::duration<double>(kSlowToEnd).count();
  }
  void restarted() { ++restarts_; }

 private:
  static constexpr std::chrono::milliseconds kSlowToEnd{2000};
  static constexpr double kSlowerThanTheSet = 4;

  Clock::time_point last_ = Clock::now();
  PaceMeter pace_;
  int restarts_ = 0;
};

}  // namespace zelvik

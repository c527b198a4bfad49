/*
 * Measures how fast all downloads together receive bytes. One process-wide counter only grows;
 * each LinePace takes differences from its own window start, so several can read it at once.
 * room() and best() answer from what earlier sample() calls left.
 */
#include "engine/core/download/line_pace.hpp"

#include <algorithm>
#include <atomic>
#include <numeric>

namespace zelvik {

namespace {

std::atomic<uint64_t> line_bytes{0};

}  // namespace

void count_line_bytes(uint64_t bytes) { line_bytes.fetch_add(bytes, std::memory_order_relaxed); }

LinePace::LinePace()
    : window_start_(Clock::now()), window_start_bytes_(line_bytes.load(std::memory_order_relaxed)) {}

void LinePace::sample(Clock::time_point now) {
  const auto elapsed = now - window_start_;
  // Late calls lengthen the window, and the division uses the real time: 100,000 bytes in 500 ms
  // make 200,000 a second.
  if (elapsed < kWindow) return;
  const uint64_t bytes = line_bytes.load(std::memory_order_relaxed);
  const double pace =
      static_cast<double>(bytes - window_start_bytes_) / std::chrono::duration<double>(elapsed).count();
  window_start_ = now;
  window_start_bytes_ = bytes;
  recent_[next_ % recent_.size()] = pace;
  if (++next_ >= recent_.size()) {
    best_ = std::max(best_, std::accumulate(recent_.begin(), recent_.end(), 0.0) / recent_.size());
  }
}

std::optional<double> LinePace::room() const {
  if (next_ < 2) return std::nullopt;
  const double last = recent_[(next_ - 1) % recent_.size()];
  const double before_last = recent_[(next_ - 2) % recent_.size()];
  const bool idle = last == 0 && before_last == 0;
  // With a best of 100, paces of 40 then 45 leave room for 55.
  if (!idle && (last >= best_ / 2 || before_last >= best_ / 2)) return std::nullopt;
  return best_ - last;
}

std::optional<double> LinePace::best() const {
  if (best_ <= 0) return std::nullopt;
  return best_;
}

}  // namespace zelvik

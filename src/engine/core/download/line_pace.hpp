#pragma once
// What the process's downloads receive together. A set with nothing left to
// start asks its slowest transfers again only once the line has room: while
// other sets (or its own other requests) fill the line, a slow transfer
// costs the installation nothing, and asking again only brings bytes twice
// (those the server has already sent past a shortened range's end, or of a
// file asked again from its start).
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace zelvik {

// Every body byte a download takes, whichever set it belongs to.
void count_line_bytes(uint64_t bytes);

// Read on a set's turns: the pace of the last windows against the best
// pace over kBestOver since the set began (a single window would count
// bytes that waited in the sockets while a driver was busy as the line's).
// Room takes two windows under half the best: flows that measure their
// round trip anew (BBR's every ten seconds) hold the whole line back for a
// few hundred milliseconds together.
class LinePace {
 public:
  using Clock = std::chrono::steady_clock;

  LinePace();
  void sample(Clock::time_point now);
  // The bytes a second the line has to spare, when the last two windows each
  // carried under half the best pace (a line on which nothing has arrived
  // for two windows has room, whatever came before); nothing otherwise.
  std::optional<double> room() const;
  // The best pace so far (bytes a second); nothing before kBestOver windows.
  std::optional<double> best() const;

 private:
  static constexpr std::chrono::milliseconds kWindow{250};
  static constexpr size_t kBestOver = 8;  // windows

  Clock::time_point window_start_;
  uint64_t window_start_bytes_;
  std::array<double, kBestOver> recent_{};
  size_t next_ = 0;  // windows so far
  double best_ = 0;
};

}  // namespace zelvik

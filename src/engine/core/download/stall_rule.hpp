#pragma once
// When a transfer of a set is asked again: the one rule the stall watch and
// the end of a set share. A transfer that has received nothing for the set's
// stall time sits on a connection that has stopped moving (a flow starved in
// a full queue, or waiting out retransmission time-outs, which on a busy line
// can take seconds while the other connections go on). It counts as stalled
// only while the line has room: while the other transfers fill the line a
// quiet one costs the installation nothing, and asking again would only add
// a connection's start-up burst to a full queue. A transfer asked again
// keeps what it has: it goes on from the byte it stopped at, a few times at
// most, so that a line where everything is slow never gets more than a few
// extra requests. A stall never fails a transfer: without restarts left it
// waits as before.
#include <chrono>
#include <cstdint>
#include <optional>

namespace zelvik {

// A transfer whose answer has begun and that has then received nothing for
// this long, while the line has room, is stalled; one is asked again at most
// kStallRestarts times.
inline constexpr std::chrono::milliseconds kStallAfter{5000};
inline constexpr int kStallRestarts = 2;

// When a transfer last received anything, and how often it was asked again.
class StallWatch {
 public:
  using Clock = std::chrono::steady_clock;

  void moved() { last_ = Clock::now(); }
  void restarted() { ++restarts_; }
  bool restarts_left() const { return restarts_ < kStallRestarts; }
  Clock::time_point last_moved() const { return last_; }

 private:
  Clock::time_point last_ = Clock::now();
  int restarts_ = 0;
};

// Where a transfer stands, as the rule reads it.
struct TransferStage {
  bool under_way = false;  // its request is out, not yet ended
  bool answered = false;   // its answer has begun
  bool held = false;       // it waits for the disk, not for the line
  bool complete = false;   // it has every byte it asked for, and waits only for its end
};

// True when the transfer may be asked again at all: under way, waiting for
// the line, lacking bytes, with restarts left.
bool may_ask_again(const TransferStage& stage, const StallWatch& watch);

// When the transfer counts as quiet for too long: once its answer has begun
// (before it the connection is being made, which on a far line takes
// seconds); nothing when it may not be asked again.
std::optional<StallWatch::Clock::time_point> stall_deadline(const TransferStage& stage,
                                                            const StallWatch& watch,
                                                            std::chrono::milliseconds after);

// True when the transfer is stalled now: past its deadline while the line has room.
bool stalled(const TransferStage& stage, const StallWatch& watch, std::chrono::milliseconds after,
             StallWatch::Clock::time_point now, bool line_has_room);

}  // namespace zelvik

#pragma once
// How many requests the line carries. Every set of the process shares one
// line: its requests in flight together are bounded by what the line's
// measured pace and round trip can carry, with room for the flows a lossy
// line holds to a small rate each (a few times the bytes the line holds in
// flight, in flows of kFlowShare), never under kFewestTransfers. A slow line
// then gets a few tens of transfers, not the hundreds whose connections'
// start-up bursts overflow its queue. And a host's new connections open at
// a bounded rate: a set's start no longer opens them all in one burst, and a
// server that limits its clients has refused a few of them, not dozens, by
// the time its refusals arrive.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace zelvik {

inline constexpr size_t kFewestTransfers = 16;
inline constexpr uint64_t kFlowShare = 32 * 1024;
inline constexpr double kFlowsPerLineLoad = 4;
// A host's requests in flight grow past the most it has had by this many at
// a time, one step each kOpenEvery.
inline constexpr size_t kOpenAtOnce = 8;
inline constexpr std::chrono::milliseconds kOpenEvery{50};

// A request's answer began this long after it was sent: the line's round
// trip, at the least (the shortest seen counts).
void note_round_trip(std::chrono::steady_clock::duration waited);

// The requests of one set under way, as the process counts them together:
// set() with the set's count on each turn; the destructor takes it back.
// Sets that run at once (the libraries and the client jar beside the asset
// objects) share the line: a set may always have its even share of the
// line's bound, so that the set that started first does not hold the line
// while the other's large files, fetched in ranges, wait for places and
// then end the installation alone.
class LineShare {
 public:
  LineShare();
  ~LineShare();
  LineShare(const LineShare&) = delete;
  LineShare& operator=(const LineShare&) = delete;
  void set(size_t requests);
  // The requests this set may have under way, `mine` of them under way now:
  // what the line carries less the other sets' requests, never under its
  // even share; within `plan_bound`, the set's own (all of it while the
  // line is not known).
  size_t bound(std::optional<double> best_pace, size_t plan_bound, size_t mine) const;

  // Whether this set still has work to start (files to prepare, requests
  // waiting for a place), told on each turn; a new set has.
  void starting(bool has_work);
  // Another set of the process still has work to start: the line is not yet
  // in its last stretch, and what a slow transfer of this set lacks comes
  // anyway while those sets fill the line. Asking it again now would only
  // bring bytes twice: on a line with a deep queue, each range cut short
  // loses what the server had already sent past its new end.
  bool others_starting() const;

 private:
  size_t counted_ = 0;
  bool starting_ = false;
};

// What line_transfer_bound gives before the line is known: its callers
// keep to their own plan's bound.
inline constexpr size_t kNoBound = SIZE_MAX;

// The requests every set of the process may have under way now, given the
// best pace the line has carried (bytes a second): kNoBound while no pace
// or round trip is known.
size_t line_transfer_bound(std::optional<double> best_pace);
// The requests every set of the process has under way.
size_t line_transfers();

// The growth of each host's requests in flight: up to the most it has had
// at once (its connections are open), and past it by kOpenAtOnce a
// kOpenEvery at most.
class ConnectionGrowth {
 public:
  using Clock = std::chrono::steady_clock;

  // True when a host with `in_flight` requests under way may get one more now.
  bool may_send(const std::string& host, size_t in_flight, Clock::time_point now);
  // A request to the host went, `in_flight` under way with it.
  void sent(const std::string& host, size_t in_flight);
  // When a host held back by its growth may open more; nothing when none is.
  std::optional<Clock::time_point> next_opening(Clock::time_point now) const;

 private:
  struct Host {
    size_t most = 0;
    size_t allowed = 0;
    Clock::time_point next_step{};
    bool held = false;
  };
  std::map<std::string, Host, std::less<>> hosts_;
};

}  // namespace zelvik

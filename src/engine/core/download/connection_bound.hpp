#pragma once
// How many requests the line carries. Every set of the process shares one
// line: its requests in flight together are bounded by what the line's
// measured pace and round trip can carry, with room for the flows a lossy
// line holds to a small rate each (a few times the bytes the line holds in
// flight, in flows of kFlowShare), never under kFewestTransfers. A slow line
// then gets a few tens of transfers, not the hundreds whose connections'
// start-up bursts overflow its queue. And a host's requests in flight grow
// with its answers, by at most their own number a round trip (as a
// connection's window grows at its start): a set's start no longer opens
// all its connections at once, and a server that limits its clients
// refuses a few of them, not dozens.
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
// A host's first requests at once, before its round trip is known.
inline constexpr size_t kFirstConnections = 8;

// A request's answer began this long after it was sent: the line's round
// trip, at the least (the shortest seen counts).
void note_round_trip(std::chrono::steady_clock::duration waited);

// The requests of one set under way, as the process counts them together:
// set() with the set's count on each turn; the destructor takes it back.
class LineShare {
 public:
  LineShare() = default;
  ~LineShare();
  LineShare(const LineShare&) = delete;
  LineShare& operator=(const LineShare&) = delete;
  void set(size_t requests);

 private:
  size_t counted_ = 0;
};

// The requests every set of the process may have under way now, given the
// best pace the line has carried (bytes a second; nothing yet: the bound
// alone) and the plan's own bound.
size_t line_transfer_bound(std::optional<double> best_pace, size_t plan_bound);
// The requests every set of the process has under way.
size_t line_transfers();

// The growth of each host's requests in flight: kFirstConnections at first,
// one more with each answer the host gives (about twice as many a round
// trip, as a connection's window grows at its start).
class ConnectionGrowth {
 public:
  // True when a host with `in_flight` requests under way may get one more.
  bool may_send(const std::string& host, size_t in_flight) const;
  // The host answered a request.
  void answered(const std::string& host);

 private:
  std::map<std::string, size_t, std::less<>> allowed_;
};

}  // namespace zelvik

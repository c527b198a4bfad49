/*
 * Bounds the requests the process has in flight by what the line carries, and paces how fast each
 * host's requests grow. LineShare objects add their counts to process-wide atomics, and bound()
 * reads the totals back to divide the line between sets. The atomics are relaxed because each is a
 * plain tally that guards no other data. ConnectionGrowth stands apart and has no lock: a caller
 * asks may_send() before a request and tells sent() after it.
 */
#include "engine/core/download/connection_bound.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace zelvik {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int64_t> shortest_round_trip_ns{0};  // 0: none seen
std::atomic<size_t> transfers_in_flight{0};
std::atomic<size_t> sets_under_way{0};
std::atomic<size_t> sets_starting{0};

std::optional<Clock::duration> round_trip() {
  const int64_t ns = shortest_round_trip_ns.load(std::memory_order_relaxed);
  if (ns <= 0) return std::nullopt;
  return std::chrono::nanoseconds(ns);
}

}  // namespace

void note_round_trip(Clock::duration waited) {
  // At least 1 ns, since 0 stands for no round trip seen.
  const int64_t ns =
      std::max<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(waited).count(), 1);
  int64_t seen = shortest_round_trip_ns.load(std::memory_order_relaxed);
  // A failed exchange reloads `seen`, so the loop ends once this value is stored or another thread
  // has stored one at least as short.
  while ((seen == 0 || ns < seen) &&
         !shortest_round_trip_ns.compare_exchange_weak(seen, ns, std::memory_order_relaxed)) {
  }
}

LineShare::LineShare() {
  sets_under_way.fetch_add(1, std::memory_order_relaxed);
  starting(true);
}

LineShare::~LineShare() {
  set(0);
  starting(false);
  sets_under_way.fetch_sub(1, std::memory_order_relaxed);
}

size_t LineShare::bound(std::optional<double> best_pace, size_t plan_bound, size_t mine) const {
  // The line's bound as it is, whatever this set's own plan: the even
  // shares of sets with different plans then add up to it.
  const size_t line_bound = line_transfer_bound(best_pace);
  const size_t all = line_transfers();
  const size_t others = all - std::min(all, mine);
  const size_t sets = std::max<size_t>(sets_under_way.load(std::memory_order_relaxed), 1);
  // Rounded up without the sum that wraps past kNoBound.
  const size_t even_share = line_bound / sets + (line_bound % sets != 0);
  // With a line bound of 17, two sets and 12 requests of the other, 5 places are left but the even
  // share is 9: this set may have 9 if its plan allows.
  return std::min(plan_bound, std::max({line_bound - std::min(line_bound, others), even_share, size_t{1}}));
}

void LineShare::set(size_t requests) {
  // The change since the last call goes to the shared total, so telling the same count again adds
  // nothing.
  if (requests >= counted_) {
    transfers_in_flight.fetch_add(requests - counted_, std::memory_order_relaxed);
  } else {
    transfers_in_flight.fetch_sub(counted_ - requests, std::memory_order_relaxed);
  }
  counted_ = requests;
}

void LineShare::starting(bool has_work) {
  if (has_work == starting_) return;
  starting_ = has_work;
  if (has_work) {
    sets_starting.fetch_add(1, std::memory_order_relaxed);
  } else {
    sets_starting.fetch_sub(1, std::memory_order_relaxed);
  }
}

bool LineShare::others_starting() const {
  return sets_starting.load(std::memory_order_relaxed) > (starting_ ? 1 : 0);
}

size_t line_transfers() { return transfers_in_flight.load(std::memory_order_relaxed); }

size_t line_transfer_bound(std::optional<double> best_pace) {
  const auto rtt = round_trip();
  if (!best_pace || *best_pace <= 0 || !rtt) return kNoBound;
  const double in_flight = *best_pace * std::chrono::duration<double>(*rtt).count();
  // 10,485,760 bytes a second over 50 ms are 524,288 bytes in flight; 4 times that in flows of 32
  // KiB gives 64.
  const double flows = std::ceil(kFlowsPerLineLoad * in_flight / static_cast<double>(kFlowShare));
  return std::max(static_cast<size_t>(flows), kFewestTransfers);
}

bool ConnectionGrowth::may_send(const std::string& host, size_t in_flight, Clock::time_point now) {
  Host& h = hosts_[host];
  if (in_flight < h.most) return true;
  // A new host starts with zeros, so its first question opens 8 places; with those 8 under way the
  // next request waits until 50 ms have passed since that step.
  if (in_flight >= h.allowed && now >= h.next_step) {
    h.allowed = std::max(h.allowed, h.most) + kOpenAtOnce;
    h.next_step = now + kOpenEvery;
  }
  h.held = in_flight >= h.allowed;
  return !h.held;
}

void ConnectionGrowth::sent(const std::string& host, size_t in_flight) {
  Host& h = hosts_[host];
  h.most = std::max(h.most, in_flight);
}

std::optional<Clock::time_point> ConnectionGrowth::next_opening(Clock::time_point now) const {
  std::optional<Clock::time_point> first;
  for (const auto& [name, h] : hosts_) {
    if (h.held && h.next_step > now && (!first || h.next_step < *first)) first = h.next_step;
  }
  return first;
}

}  // namespace zelvik

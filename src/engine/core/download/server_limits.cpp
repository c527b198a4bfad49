/*
 * Keeps a separate bound on requests in flight for each host that has refused one. refused()
 * creates or tightens a host's entry, answered() only raises an existing one, and may_send()
 * applies both the bound and the Retry-After pause. A host with no entry gets the set's plain
 * bound.
 */
#include "engine/core/download/server_limits.hpp"

#include <algorithm>
#include <cmath>

namespace zelvik {

size_t ServerLimits::bound(const std::string& host, Clock::time_point now) const {
  const auto found = hosts_.find(host);
  if (found == hosts_.end()) return bound_;
  const Host& h = found->second;
  // The bound grows in fractions, so it is rounded down: 2.9 still admits 2 requests. The final
  // max keeps it at 1 or more, or the host could never be asked again.
  size_t bound = std::min(bound_, static_cast<size_t>(std::floor(h.bound)));
  if (now < h.held_until) bound = std::min(bound, h.ceiling);
  return std::max<size_t>(bound, 1);
}

bool ServerLimits::may_send(const std::string& host, size_t in_flight, Clock::time_point now) const {
  const auto found = hosts_.find(host);
  if (found == hosts_.end()) return in_flight < bound_;
  if (now < found->second.not_before) return false;
  return in_flight < bound(host, now);
}

void ServerLimits::answered(const std::string& host, int status) {
  // Only a host that refused has a state of its own.
  const auto found = hosts_.find(host);
  if (found == hosts_.end() || status < 200 || status > 299) return;
  Host& h = found->second;
  // At a bound of 4 each success adds a quarter, so about four of them admit one more request.
  h.bound = std::min(static_cast<double>(bound_), h.bound + 1.0 / std::max(h.bound, 1.0));
}

void ServerLimits::refused(const std::string& host, size_t in_flight, size_t taken,
                           std::optional<std::chrono::milliseconds> retry_after, Clock::time_point now) {
  auto [found, fresh] = hosts_.try_emplace(host);
  Host& h = found->second;
  const size_t half = std::max<size_t>(in_flight / 2, 1);
  // A fresh entry starts at 0, which the min would keep. For a known host the min stops a late
  // refusal from raising the bound: 9 in flight give 4, and a later 12 leave it at 4.
  h.bound = fresh ? static_cast<double>(half) : std::min(h.bound, static_cast<double>(half));
  const size_t held = std::max<size_t>(taken, 1);
  // Within the hold the ceiling can only fall; once it has run out, the new count replaces the
  // old.
  h.ceiling = now < h.held_until ? std::min(h.ceiling, held) : held;
  h.held_until = now + kRefusalHeld;
  if (retry_after) h.not_before = std::max(h.not_before, now + *retry_after);
}

std::optional<ServerLimits::Clock::time_point> ServerLimits::next_opening(Clock::time_point now) const {
  std::optional<Clock::time_point> first;
  for (const auto& [name, h] : hosts_) {
    if (h.not_before > now && (!first || h.not_before < *first)) first = h.not_before;
  }
  return first;
}

}  // namespace zelvik

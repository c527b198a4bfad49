#pragma once
// What a set learns of its servers' own limits. A mirror that allows a client
// so many connections or requests at once answers the rest 503 (or 429 for a
// rate), often with a Retry-After. Such an answer halves the host's requests
// in flight: to half of those under way when it came, and, for a while, never
// more than the server was seen to hold at the refusal: the requests whose
// answers had begun. Those still on their way to it say nothing of its limit
// (on a slow line, or with TLS on a loaded machine, a burst of new
// connections reaches the server long after it was sent), and a ceiling that
// counted them let the bound climb back past the limit. Each success raises
// the bound again by about one request a round of answers. A Retry-After holds
// every new request to that host until it has passed (at most
// kRetryAfterCap). The file's own attempts, and their waits, stay as they
// are: a refused request is a failed attempt like any other.
#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zelvik {

// How long the bound stays under the level a host refused at, after its last refusal.
inline constexpr std::chrono::seconds kRefusalHeld{30};

class ServerLimits {
 public:
  using Clock = std::chrono::steady_clock;

  // `bound`: a host's requests in flight at most, as the set's plan gives them.
  explicit ServerLimits(size_t bound) : bound_(bound) {}

  // True when a host with `in_flight` requests under way may get one more now.
  bool may_send(const std::string& host, size_t in_flight, Clock::time_point now) const;
  // A request to the host was answered with `status`, not a refusal.
  void answered(const std::string& host, int status);
  // A request to the host was refused, `in_flight` of its requests under way
  // then (this one included), `taken` of them with their answers begun;
  // `retry_after` is what the answer's Retry-After asks for.
  void refused(const std::string& host, size_t in_flight, size_t taken,
               std::optional<std::chrono::milliseconds> retry_after, Clock::time_point now);
  // The first moment a host held by a Retry-After may be asked again, when one is.
  std::optional<Clock::time_point> next_opening(Clock::time_point now) const;
  // The bound of the host's requests in flight now (the plan's for a host
  // that refused nothing).
  size_t bound(const std::string& host, Clock::time_point now) const;

  static bool is_refusal(int status) { return status == 429 || status == 503; }

 private:
  struct Host {
    double bound = 0;
    size_t ceiling = 0;  // what it was seen to hold at its refusals, while held
    Clock::time_point held_until{};
    Clock::time_point not_before{};
  };
  size_t bound_;
  std::map<std::string, Host, std::less<>> hosts_;
};

}  // namespace zelvik

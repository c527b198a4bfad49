#include "platform/process_group.hpp"

namespace zelvik::platform {

std::expected<int, std::error_code> ProcessGroupLeader::wait() {
  // Waiting outside the lock leaves kill_group() free to end the group meanwhile.
  if (auto ended = wait_until_ended(); !ended) return std::unexpected(ended.error());
  auto reaped = reap(true);
  if (!reaped) return std::unexpected(reaped.error());
  return **reaped;
}

std::expected<std::optional<int>, std::error_code> ProcessGroupLeader::try_wait() { return reap(false); }

}  // namespace zelvik::platform

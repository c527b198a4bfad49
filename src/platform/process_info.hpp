#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>

namespace zelvik::platform {

// The launcher's own process id.
uint32_t current_process_id();

// The file the running program was started from (/proc/self/exe here).
std::expected<std::filesystem::path, std::error_code> running_executable();

// Waits until the process with this id has ended, at most `limit`. True when
// it has ended (or never existed); false when it still runs at the limit.
// Works for any process of the same user, not only our children.
bool wait_for_process_end(uint32_t pid, std::chrono::milliseconds limit);

}  // namespace zelvik::platform

/*
 * Widens the system's process number to an unsigned 64-bit value.
 */
#include "platform/process_id.hpp"

#include <unistd.h>

namespace zelvik::platform {

uint64_t current_process_id() { return static_cast<uint64_t>(::getpid()); }

}  // namespace zelvik::platform

/*
 * Widens the POSIX process id to a fixed 64-bit type.
 */
#include "base/process_id.hpp"

#include <unistd.h>

namespace zelvik {

int64_t current_process_id() { return static_cast<int64_t>(::getpid()); }

}  // namespace zelvik

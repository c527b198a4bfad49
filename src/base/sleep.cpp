/*
 * Blocks the calling thread for at least the given duration.
 */
#include "base/sleep.hpp"

#include <thread>

namespace zelvik {

void real_sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace zelvik

#pragma once
#include <chrono>
#include <functional>

namespace zelvik {

// How code that waits between attempts waits; tests pass one that records.
using SleepFn = std::function<void(std::chrono::milliseconds)>;

void real_sleep(std::chrono::milliseconds duration);

}  // namespace zelvik

#pragma once
#include <cstddef>

namespace zelvik::platform {

// Fills the buffer from the operating system's random source (getrandom on
// Linux). False when the source fails; the buffer is then not to be used.
bool fill_system_random(void* buffer, size_t size);

}  // namespace zelvik::platform

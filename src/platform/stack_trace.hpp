#pragma once
#include <cstddef>

namespace zelvik::platform {

// Fills `frames` with the return addresses of the calling thread's stack,
// innermost first; the count filled.
size_t capture_stack(void** frames, size_t capacity);

}  // namespace zelvik::platform

#pragma once
#include <cstddef>
#include <string>

namespace zelvik::platform {

// Fills `frames` with the return addresses of the calling thread's stack,
// innermost first; the count filled.
size_t capture_stack(void** frames, size_t capacity);

// The frames as text, one line each, innermost first: the module and the
// address within it, and the function's name where the image has one.
std::string describe_frames(void* const* frames, size_t count);

}  // namespace zelvik::platform

#include "platform/stack_trace.hpp"

#include <execinfo.h>

namespace zelvik::platform {

size_t capture_stack(void** frames, size_t capacity) {
  return static_cast<size_t>(backtrace(frames, static_cast<int>(capacity)));
}

}  // namespace zelvik::platform

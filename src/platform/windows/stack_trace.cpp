#include "platform/stack_trace.hpp"

#include <windows.h>

#include <algorithm>

namespace zelvik::platform {

size_t capture_stack(void** frames, size_t capacity) {
  // The call takes at most 62 frames below Windows Server 2003's limit.
  return CaptureStackBackTrace(0, static_cast<DWORD>(std::min<size_t>(capacity, 62)), frames, nullptr);
}

}  // namespace zelvik::platform

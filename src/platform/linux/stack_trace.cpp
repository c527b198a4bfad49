/*
 * Records the calling thread's return addresses and later turns them into text, one line per
 * frame.
 */
#include "platform/stack_trace.hpp"

#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace zelvik::platform {

size_t capture_stack(void** frames, size_t capacity) {
  return static_cast<size_t>(backtrace(frames, static_cast<int>(capacity)));
}

std::string describe_frames(void* const* frames, size_t count) {
  std::string text;
  // The array and its strings are one allocation, so a single free releases both; if it fails,
  // each frame becomes "?".
  std::unique_ptr<char*, decltype(&free)> names(backtrace_symbols(frames, static_cast<int>(count)), &free);
  for (size_t i = 0; i < count; ++i) {
    text += names ? names.get()[i] : "?";
    text += '\n';
  }
  return text;
}

}  // namespace zelvik::platform

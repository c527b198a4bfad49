/*
 * Records the call stack while a panic is being constructed, keeping at most 64 frames.
 */
#include "base/panic.hpp"

#include "platform/stack_trace.hpp"

namespace zelvik {

Panic::Panic(const std::string& message, std::source_location where)
    : std::runtime_error(message), where_(where) {
  frames_.resize(64);
  frames_.resize(platform::capture_stack(frames_.data(), frames_.size()));
}

}  // namespace zelvik

#include "engine/core/runtime/process_state.hpp"

namespace zelvik {

std::atomic<bool> quitting_flag{false};
std::atomic<bool> launch_cancel_flag{false};
std::atomic<int64_t> verify_in_progress{0};
QuickPlaySlot quick_play_target;

void QuickPlaySlot::set(QuickPlayTarget target) {
  std::lock_guard lock(mutex_);
  target_ = std::move(target);
}

void QuickPlaySlot::clear() {
  std::lock_guard lock(mutex_);
  target_.reset();
}

std::optional<QuickPlayTarget> QuickPlaySlot::get() const {
  std::lock_guard lock(mutex_);
  return target_;
}

}  // namespace zelvik

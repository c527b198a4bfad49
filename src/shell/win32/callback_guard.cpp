/*
 * Keeps one process-wide handler for exceptions caught in callbacks, and prints the exception when
 * none is set.
 */
#include "shell/win32/callback_guard.hpp"

#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace zelvik {
namespace {

std::mutex handler_mutex;
CallbackFailureHandler installed;

}  // namespace

void set_callback_failure_handler(CallbackFailureHandler handler) {
  std::lock_guard lock(handler_mutex);
  installed = std::move(handler);
}

void callback_failed(std::exception_ptr error) noexcept {
  // The handler is copied under the lock and called after its release, so it may itself install
  // another handler without deadlocking. If it throws, its own exception is printed below.
  CallbackFailureHandler handler;
  {
    std::lock_guard lock(handler_mutex);
    handler = installed;
  }
  try {
    if (handler) {
      handler(error);
      return;
    }
    std::rethrow_exception(error);
  } catch (const std::exception& thrown) {
    std::fprintf(stderr, "exception in a window or web view callback: %s\n", thrown.what());
  } catch (...) {
    std::fprintf(stderr, "exception in a window or web view callback\n");
  }
}

}  // namespace zelvik

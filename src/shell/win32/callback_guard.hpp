#pragma once
#include <exception>
#include <functional>
#include <utility>

namespace zelvik {

// What becomes of an exception that would leave a COM handler or a window
// procedure: neither the web view runtime nor the system can take a C++
// exception through its frames, so the callback catches it, hands it here
// (the program records it: its panic record) and answers an error result.
using CallbackFailureHandler = std::function<void(std::exception_ptr)>;
void set_callback_failure_handler(CallbackFailureHandler handler);

// Hands `error` to the installed handler; without one it goes to standard error.
void callback_failed(std::exception_ptr error) noexcept;

// `body()`, or `fallback()` once `body` threw.
template <class Body, class Fallback>
auto guard_callback(Body&& body, Fallback&& fallback) noexcept -> decltype(body()) {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    callback_failed(std::current_exception());
  }
  try {
    return std::forward<Fallback>(fallback)();
  } catch (...) {
    callback_failed(std::current_exception());
    return decltype(body())();
  }
}

}  // namespace zelvik

/*
 * Passes hide and show requests to the operations in the shared slot, skipping an empty slot or
 * function.
 */
#include "engine/core/runtime/main_window_requests.hpp"

namespace zelvik {
namespace {

void call(std::function<void()> MainWindowRequests::*which) {
  // A copy, so the operation runs with the slot unlocked.
  auto requests = main_window_requests.get();
  if (requests && (*requests).*which) ((*requests).*which)();
}

}  // namespace

void install_main_window_requests(MainWindowRequests requests) {
  main_window_requests.set(std::move(requests));
}

void hide_main_window() { call(&MainWindowRequests::hide); }
void show_main_window_if_hidden() { call(&MainWindowRequests::show_if_hidden); }

}  // namespace zelvik

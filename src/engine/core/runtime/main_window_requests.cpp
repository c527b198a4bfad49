#include "engine/core/runtime/main_window_requests.hpp"

#include <mutex>

namespace zelvik {
namespace {

std::mutex requests_mutex;
MainWindowRequests& installed() {
  static MainWindowRequests requests;
  return requests;
}

void call(std::function<void()> MainWindowRequests::*which) {
  std::function<void()> request;
  {
    std::lock_guard lock(requests_mutex);
    request = installed().*which;
  }
  if (request) request();
}

}  // namespace

void install_main_window_requests(MainWindowRequests requests) {
  std::lock_guard lock(requests_mutex);
  installed() = std::move(requests);
}

void hide_main_window() { call(&MainWindowRequests::hide); }
void show_main_window_if_hidden() { call(&MainWindowRequests::show_if_hidden); }

}  // namespace zelvik

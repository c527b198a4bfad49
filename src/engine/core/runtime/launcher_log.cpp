#include "engine/core/runtime/launcher_log.hpp"

#include <memory>
#include <mutex>

namespace zelvik {

namespace {

std::mutex log_mutex;
std::shared_ptr<const LauncherLogFn> log_sink;

}  // namespace

void set_launcher_log(LauncherLogFn log) {
  auto sink = log ? std::make_shared<const LauncherLogFn>(std::move(log)) : nullptr;
  std::lock_guard lock(log_mutex);
  log_sink = std::move(sink);
}

void launcher_log(std::string_view text) {
  std::shared_ptr<const LauncherLogFn> sink;
  {
    std::lock_guard lock(log_mutex);
    sink = log_sink;
  }
  if (!sink) return;
  try {
    (*sink)(text);
  } catch (...) {
    // A log line is never worth a failure of what it tells about.
  }
}

}  // namespace zelvik

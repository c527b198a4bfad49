#include "app/automation_calls.hpp"

#include "base/panic.hpp"
#include "engine/core/runtime/main_window_requests.hpp"
#include "engine/core/runtime/worker_pool.hpp"
#include "shell/gtk/main_thread.hpp"

#ifdef ZELVIK_AUTOMATION
namespace zelvik {

bool run_automation_call(std::string_view key) {
  if (key == "automation:hide_main_window") {
    worker_pool().post([] { hide_main_window(); });
  } else if (key == "automation:panic_main") {
    run_on_main([] { throw Panic("проверочная паника в главном потоке"); });
  } else if (key == "automation:panic_worker") {
    worker_pool().post([] { throw Panic("проверочная паника в задаче"); });
  } else {
    return false;
  }
  return true;
}

}  // namespace zelvik
#endif  // ZELVIK_AUTOMATION

#include "app/windows/end_steps.hpp"

#include "engine/core/runtime/background_work.hpp"
#include "engine/game/launch/args_file_removal.hpp"

namespace zelvik {

void run_end_steps(std::chrono::milliseconds limit) {
  stop_background_work();
  (void)wait_for_background_work(limit);
  // A game started moments ago keeps running, without its argument file.
  remove_pending_args_files();
}

}  // namespace zelvik

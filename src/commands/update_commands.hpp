#pragma once
#include <functional>

#include "commands/dispatcher.hpp"
#include "engine/online/update/update_check.hpp"
#include "engine/online/update/update_install.hpp"

namespace zelvik {

// What the update commands draw on; tests pass their own.
struct UpdateCommandSeams {
  UpdateCheckSeams check = {};
  InstallUpdateSeams install = {};
  // Ends the application once the new launcher runs (after the call's answer).
  std::function<void(int exit_code)> request_exit = {};

  static UpdateCommandSeams real();
};

// update_check (never fails: every problem is the status "offline" with its
// text) and update_install (the release of the last check that found one;
// null once the new launcher runs, and the application is asked to end once
// that answer is on its way to the page).
void register_update_commands(Dispatcher& dispatcher, UpdateCommandSeams seams = UpdateCommandSeams::real());

}  // namespace zelvik

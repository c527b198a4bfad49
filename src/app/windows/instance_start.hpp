#pragma once
#include <optional>
#include <string>
#include <vector>

#include "shell/win32/single_instance.hpp"

namespace zelvik {

class Win32Shell;

// The single-instance step of the start: nothing when this start is the
// launcher, else the code this start ends with: 0 when it handed its command
// line and working folder over, 1 when the running launcher took nothing (the
// player is told). The launcher serves hand-overs from here on, on the
// guard's thread: each brings the window "main" back on the main thread (the
// main-thread queue runs them once it starts).
std::optional<int> claim_single_instance(InstanceGuard& guard, const std::vector<std::string>& arguments,
                                         const StartRefusalSeams& refusal = StartRefusalSeams::real());

// Brings the window "main" back for a start that handed over before the
// window was hooked (app_handle_cell); nothing otherwise. Main thread, once
// the setup hooked the window.
void answer_waiting_second_start(Win32Shell& shell);

}  // namespace zelvik

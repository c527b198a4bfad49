#pragma once
#include <optional>
#include <string>
#include <vector>

#include "shell/win32/single_instance.hpp"

namespace zelvik {

// The single-instance step of the start: nothing when this start is the
// launcher (the guard serves hand-overs once the window exists), else the
// code this start ends with: 0 when it handed its command line and working
// folder over, 1 when the running launcher took nothing (the player is told).
std::optional<int> claim_single_instance(InstanceGuard& guard, const std::vector<std::string>& arguments,
                                         const StartRefusalSeams& refusal = StartRefusalSeams::real());

// From now on a start that hands over brings the window "main" back, on the
// main thread.
void serve_second_starts(InstanceGuard& guard);

}  // namespace zelvik

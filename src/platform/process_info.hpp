#pragma once
#include <cstdint>

namespace zelvik::platform {

// The launcher's own process id.
uint32_t current_process_id();

}  // namespace zelvik::platform

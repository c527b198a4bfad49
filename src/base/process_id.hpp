#pragma once
#include <cstdint>

namespace zelvik {

// This process's id, as the operating system numbers it.
int64_t current_process_id();

}  // namespace zelvik

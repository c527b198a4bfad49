#pragma once
#include <cstdint>

namespace zelvik::platform {

// This process's id, as the names of its temporary and part files carry it.
uint64_t current_process_id();

}  // namespace zelvik::platform

#pragma once
#include <cstdint>

namespace zelvik::platform {

// The computer's physical memory in bytes; a value the system does not give reads as 0.
struct PhysicalMemory {
  uint64_t total_bytes = 0;
  uint64_t available_bytes = 0;
};

// Asks the system now: total memory and the memory that programs can still
// get without swapping.
PhysicalMemory physical_memory();

}  // namespace zelvik::platform

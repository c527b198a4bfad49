#pragma once
#include <string_view>

#include "platform/physical_memory.hpp"

namespace zelvik::platform {

// Reads MemTotal and MemAvailable from the text of /proc/meminfo (values in
// KiB, written "kB"). A line that is missing or does not read gives 0.
PhysicalMemory parse_meminfo(std::string_view text);

}  // namespace zelvik::platform

/*
 * Reports total and available physical memory in bytes, or a default result when Windows cannot
 * answer.
 */
#include "platform/physical_memory.hpp"

#include <windows.h>

namespace zelvik::platform {

PhysicalMemory physical_memory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return {};
  return {status.ullTotalPhys, status.ullAvailPhys};
}

}  // namespace zelvik::platform

#include "platform/physical_memory.hpp"

#include <fstream>
#include <sstream>

#include "platform/linux/meminfo.hpp"

namespace zelvik::platform {

// Linux keeps both figures in /proc/meminfo; sysinfo(2) has no "available".
PhysicalMemory physical_memory() {
  std::ifstream file("/proc/meminfo");
  if (!file) return {};
  std::ostringstream text;
  text << file.rdbuf();
  return parse_meminfo(text.str());
}

}  // namespace zelvik::platform

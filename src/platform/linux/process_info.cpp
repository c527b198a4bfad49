#include "platform/process_info.hpp"

#include <unistd.h>

namespace zelvik::platform {

uint32_t current_process_id() { return static_cast<uint32_t>(::getpid()); }

}  // namespace zelvik::platform

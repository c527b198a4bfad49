#pragma once
#include <string_view>

namespace zelvik::platform {

// Names the calling thread as debuggers and system tools show it (the system
// may cut a long name).
void name_current_thread(std::string_view name);

}  // namespace zelvik::platform

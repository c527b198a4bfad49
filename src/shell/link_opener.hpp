#pragma once
#include <string_view>

namespace zelvik {

// Opens a web link outside the launcher's window: the desktop's default
// handler, else the in-app window "external". Failures are dropped. Main thread.
void open_link_outside(std::string_view url);

}  // namespace zelvik

#pragma once
#include <string_view>

namespace zelvik {

// Makes the in-app window "external" the last resort of opening a link.
// Call once, on the main thread, before the first link is opened.
void install_external_window_opener();

// Opens a web link outside the launcher's window: the desktop's default
// handler, a browser, else the window "external". Failures are dropped.
void open_link_outside(std::string_view url);

}  // namespace zelvik

#pragma once
// The launcher's log as the layers below it reach it: the program sets where
// the lines go (the log file of the online layer) once at its start; before
// that, and in tests that set nothing, a line goes nowhere.
#include <functional>
#include <string_view>

namespace zelvik {

using LauncherLogFn = std::function<void(std::string_view)>;

// Where launcher_log writes from now on; an empty function: nowhere.
void set_launcher_log(LauncherLogFn log);

// Writes one line to the launcher's log; never fails towards the caller.
void launcher_log(std::string_view text);

}  // namespace zelvik

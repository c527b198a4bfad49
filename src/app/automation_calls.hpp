#pragma once
#include <string_view>

namespace zelvik {

// What a test session may trigger that the page never can: the play command's
// hiding of the window, and panics on the main thread and in a worker task.
// Wired only in automation builds started with --automation. True when `key`
// names one of them. Exists only in automation builds.
bool run_automation_call(std::string_view key);

}  // namespace zelvik

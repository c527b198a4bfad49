#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace zelvik {

// Whether a JVM option that a loader description brings along may reach the
// game's command line: refused are non-options and options that load agents,
// replace the class or module path, read further options from a file, redirect
// error, dump and log files, or change the log configuration, the class loader,
// the security settings or the loader's mod list.
bool is_allowed_jvm_option(std::string_view argument);

// Cleans a loader's JVM arguments, keeping the input order: module options keep
// the value that follows them, class-path options are dropped with theirs, and
// every other argument must pass is_allowed_jvm_option.
std::vector<std::string> clean_loader_jvm_arguments(const std::vector<std::string>& arguments);

}  // namespace zelvik

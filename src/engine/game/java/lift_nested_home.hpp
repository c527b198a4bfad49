#pragma once
#include <filesystem>

#include "base/result.hpp"

namespace zelvik {

// The action word of every file failure while a Java runtime is installed.
inline constexpr const char* kJavaInstallAction = "Установка Java";

// When an archive unpacked its runtime one folder too deep (target/jdk-21…/bin),
// moves that folder's content up into `target`, through a sibling
// "<target name>-lift". Changes nothing unless `target` is not a Java home and
// holds exactly one entry, a folder that is one.
Status lift_nested_home(const std::filesystem::path& target);

}  // namespace zelvik

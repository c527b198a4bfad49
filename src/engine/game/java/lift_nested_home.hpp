#pragma once
#include <filesystem>
#include <string>
#include <system_error>

#include "base/result.hpp"
#include "engine/core/fs/atomic_write.hpp"

namespace zelvik {

// io_error_text of a file failure while a Java runtime is installed:
// "Установка Java: {system text} — {path}{hint}".
std::string java_install_io_error(const std::filesystem::path& path, const std::error_code& error);

// When an archive unpacked its runtime one folder too deep (target/jdk-21…/bin),
// moves that folder's content up into `target`, through a sibling
// "<target name>-lift". Changes nothing unless `target` is not a Java home and
// holds exactly one entry, a folder that is one. A busy rename (a scanner
// still reading the files just unpacked) is retried as rename_retrying does.
Status lift_nested_home(const std::filesystem::path& target, const RenameFn& rename = real_rename,
                        const SleepFn& sleep = real_sleep);

}  // namespace zelvik

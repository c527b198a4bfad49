#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/game/java/java_probe.hpp"

namespace zelvik {

// One Java runtime found on the computer.
struct JavaInstall {
  std::filesystem::path java_exe;
  uint32_t major = 0;  // 8 for the "1.8" line
};

// Where installed runtimes are looked for.
struct JavaSearchPlaces {
  // JAVA_HOME's value; ignored when blank.
  std::optional<std::string> java_home;
  // Folders whose every sub-folder is a candidate home, in this order.
  std::vector<std::filesystem::path> folders;
  // PATH's value, scanned for the executable after the homes.
  std::optional<std::string> search_path;

  // JAVA_HOME; /usr/lib/jvm, /opt and ~/.jdks (on Windows the Java vendors'
  // folders below %ProgramFiles%, %ProgramW6432% and %LOCALAPPDATA%\Programs);
  // PATH.
  static JavaSearchPlaces real();
};

// Every usable 64-bit runtime of the places, in the order found: valid homes
// first (JAVA_HOME, then the folders' entries in listing order), then the
// search path's executables. Each distinct executable (links resolved) is run
// with "-version" once; one that cannot start, does not say "64-Bit", prints
// no readable version, or is a Java 8 before update 141 is left out. Never fails.
std::vector<JavaInstall> find_java_installs(const JavaSearchPlaces& places,
                                            std::chrono::milliseconds limit = kJavaProbeTimeLimit);

// find_java_installs of the real places, computed once per process; a
// concurrent first caller waits for the same list.
const std::vector<JavaInstall>& discover_java_installs();

}  // namespace zelvik

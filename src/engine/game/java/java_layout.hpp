#pragma once
#include <string_view>

#include "base/target_platform.hpp"

namespace zelvik {

// The names a Java home has on one operating system. The folder shape (bin,
// lib, lib/jvm.cfg, lib/modules or lib/rt.jar) is the same everywhere; the
// executable and the two native libraries are named after the system.
struct JavaLayout {
  // The executable below the home.
  std::string_view java_exe;
  // The runtime's core native library, found below bin or lib.
  std::string_view runtime_library;
  // The virtual machine's native library, found below bin or lib.
  std::string_view vm_library;
  // The archive kind the Java vendors ship for this system, as the catalogue
  // queries and the downloaded archive's file name spell it.
  std::string_view archive_kind;
};

inline constexpr JavaLayout kLinuxJavaLayout{"bin/java", "libjava.so", "libjvm.so", "tar.gz"};
inline constexpr JavaLayout kWindowsJavaLayout{"bin/java.exe", "java.dll", "jvm.dll", "zip"};

// The layout of Java homes on the given system.
constexpr const JavaLayout& java_layout(const Platform& platform = host_platform()) {
  return platform.os_name == kWindowsPlatform.os_name ? kWindowsJavaLayout : kLinuxJavaLayout;
}

}  // namespace zelvik

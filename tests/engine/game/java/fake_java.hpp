#pragma once
#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/utf8_path.hpp"
#include "engine/game/java/java_layout.hpp"
#include "support/files/temp_dir.hpp"
#include "support/game/java_stand_in.hpp"
#include "support/game/test_jre.hpp"

namespace zelvik::test {

// The standard error of the machine's OpenJDK 17 for "-version", as measured.
inline constexpr std::string_view kOpenJdk17Version =
    "openjdk version \"17.0.15\" 2025-04-15\n"
    "OpenJDK Runtime Environment (build 17.0.15+6-Debian-1deb12u1)\n"
    "OpenJDK 64-Bit Server VM (build 17.0.15+6-Debian-1deb12u1, mixed mode, sharing)\n";

// "-version" output of a 64-bit Java whose version text is `version`.
inline std::string version_output(std::string_view version, bool bits64 = true) {
  return fmt::format("java version \"{}\" 2024-01-16\nJava(TM) SE Runtime Environment\n{} Server VM\n",
                     version, bits64 ? "Java HotSpot(TM) 64-Bit" : "Java HotSpot(TM) Client");
}

// A stand-in `java` that answers "-version" with `err` on standard error and,
// when `counter` is given, appends a line to that file on every run.
inline void write_fake_java(const std::filesystem::path& java, std::string_view err,
                            const std::filesystem::path& counter = {}) {
  write_java_stand_in(java, {.version = std::string(err), .counter = counter});
}

// A complete Java home of the layout (this system's by default) whose
// executable is a fake java.
inline void make_fake_home(const std::filesystem::path& home, std::string_view err,
                           const JavaLayout& layout = java_layout(),
                           const std::filesystem::path& counter = {}) {
  write_fake_java(home / utf8_path(layout.java_exe), err, counter);
  write_file(home / "lib/jvm.cfg", "-server KNOWN\n");
  write_file(home / "lib/modules", "modules");
  write_file(home / "lib" / utf8_path(layout.runtime_library), "library");
  write_file(home / "lib/server" / utf8_path(layout.vm_library), "library");
}

}  // namespace zelvik::test

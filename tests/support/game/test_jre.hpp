#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace zelvik::test {

// The machine's own Java 17 (Debian's openjdk-17-jdk-headless).
inline constexpr std::string_view kMachineJdk = "/usr/lib/jvm/java-17-openjdk-amd64";

// A real Java 17 runtime made once per build folder with jlink from the
// machine's JDK (java.base only, about 44 MB, no links inside; see
// test_jre.cmake): a valid Linux Java home whose bin/java prints
// 'openjdk version "17…'. Tests must not change it.
// On Windows a Windows-shaped runtime made once per test program: the tests'
// child program as bin\java.exe (answering "-version" as Java 17 does),
// bin\server\jvm.dll, bin\java.dll, lib\jvm.cfg and lib\modules: what the
// Windows program takes for a valid Java home.
const std::filesystem::path& test_jre_home();

// test_jre_home packed as a tar.gz with its one top folder kTestJreTopFolder
// (about 16 MB).
const std::string& test_jre_archive();
inline constexpr std::string_view kTestJreTopFolder = "jdk-17.0.15+6-jre";

// Writes an executable shell script (mode 0755).
void write_script(const std::filesystem::path& path, std::string_view body);

}  // namespace zelvik::test

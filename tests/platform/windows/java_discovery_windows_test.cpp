/*
 * Checks that Java is found in folders whose names mix Cyrillic, an emoji and "ñ". make_java_home
 * lays out three homes, WideEnv points JAVA_HOME, LOCALAPPDATA and PATH at them, and the searches
 * then run against the real environment of the process. The variables must be in place before the
 * searches start, and they get their old values back when the test ends.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "base/utf8_path.hpp"
#include "engine/game/java/java_discovery.hpp"
#include "engine/game/java/where_java.hpp"
#include "support/files/temp_dir.hpp"
#include "support/game/java_stand_in.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;

// Sets a variable in the process's own (wide) environment for its lifetime:
// the C library's narrow copy cannot hold a name outside the ANSI code page.
class WideEnv {
 public:
  WideEnv(const wchar_t* name, const std::wstring& value) : name_(name) {
    // 32767 characters is the most a Windows variable can hold, its closing null included, so one
    // call is enough. The length is 0 for a missing variable and for an empty one, and old_ then
    // stays unset.
    wchar_t old[32767];
    const DWORD length = GetEnvironmentVariableW(name, old, 32767);
    if (length > 0) old_ = std::wstring(old, length);
    SetEnvironmentVariableW(name, value.c_str());
  }
  // A null value removes the variable, which is how one that was not there before goes away again.
  ~WideEnv() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }
  // A copy would put the old value back a second time, at the end of its own lifetime.
  WideEnv(const WideEnv&) = delete;
  WideEnv& operator=(const WideEnv&) = delete;

 private:
  // The text is not copied, so it must outlive the object; the names passed here are literals.
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

// A Java home whose java.exe answers "-version" as a 64-bit Java of the given
// major does.
void make_java_home(const fs::path& home, int major) {
  // The major goes in twice: 17 gives version "17.0.2" and build 17.0.2+13.
  test::write_java_stand_in(
      home / "bin" / "java.exe",
      {.version = fmt::format(
           "openjdk version \"{0}.0.2\" 2024-01-16\r\nOpenJDK 64-Bit Server VM (build {0}.0.2+13, "
           "mixed mode, sharing)\r\n",
           major)});
  test::write_file(home / "bin" / "java.dll", "dll");
  test::write_file(home / "bin" / "server" / "jvm.dll", "dll");
  test::write_file(home / "lib" / "jvm.cfg", "-server KNOWN\n");
  test::write_file(home / "lib" / "modules", "modules");
}

TEST(WindowsJavaDiscovery, JavaInFoldersOutsideTheAnsiCodePageIsFoundThroughEachPlace) {
  test::TempDir dir;
  const auto java_home = dir / utf8_path("Джава 😀 17");
  const auto vendor_home =
      dir / utf8_path("Локальные") / "Programs" / "Eclipse Adoptium" / utf8_path("jdk-11 ñ");
  const auto on_path = dir / utf8_path("Программы") / "jdk-21";
  make_java_home(java_home, 17);
  make_java_home(vendor_home, 11);
  make_java_home(on_path, 21);

  const WideEnv home_variable(L"JAVA_HOME", java_home.native());
  const WideEnv local_app_data(L"LOCALAPPDATA", (dir / utf8_path("Локальные")).native());
  // The doubled semicolon leaves an empty entry in the list. It must add nothing: where_java is
  // expected to give exactly one program.
  const WideEnv search_path(L"PATH",
                            L"C:\\windows\\system32;;" + (on_path / "bin").native() + L";C:\\windows");

  EXPECT_EQ(where_java(), std::vector<fs::path>{on_path / "bin" / "java.exe"});
  const auto installs = find_java_installs(JavaSearchPlaces::real());
  // The order is part of the check: JAVA_HOME first, then the vendor's folder under LOCALAPPDATA,
  // then PATH.
  ASSERT_EQ(installs.size(), 3u);
  EXPECT_EQ(installs[0].java_exe, java_home / "bin" / "java.exe");
  EXPECT_EQ(installs[0].major, 17u);
  EXPECT_EQ(installs[1].java_exe, vendor_home / "bin" / "java.exe");
  EXPECT_EQ(installs[1].major, 11u);
  EXPECT_EQ(installs[2].java_exe, on_path / "bin" / "java.exe");
  EXPECT_EQ(installs[2].major, 21u);
}

}  // namespace
}  // namespace zelvik

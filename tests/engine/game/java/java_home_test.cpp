/*
 * Checks what counts as a usable Java home by building small folder trees in a temporary folder
 * and asking is_valid_java_home about them. The main table takes a complete home for one layout,
 * changes an entry through with() or without(), and names the layout explicitly, so Windows rows
 * also run on other systems. The later tests cover links, the JDK installed on the machine, and
 * the depth-limited file search.
 */
#include "engine/game/java/java_home.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/utf8_path.hpp"
#include "support/files/temp_dir.hpp"
#include "support/game/test_jre.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;

// One row of the validity table. An empty content string makes an empty file, and `folders` lets a
// folder stand where a file is expected.
struct HomeCase {
  const char* name;
  const JavaLayout* layout;
  std::vector<std::pair<std::string, std::string>> files;  // path below the home, content
  std::vector<std::string> folders;
  bool valid;
};

// The VM library sits under bin/server here but under lib/server in the Linux home, so neither
// home passes for the other layout.
const std::vector<std::pair<std::string, std::string>> kWindowsHome = {{"bin/java.exe", "MZ"},
                                                                       {"lib/jvm.cfg", "x"},
                                                                       {"lib/modules", "m"},
                                                                       {"bin/java.dll", "d"},
                                                                       {"bin/server/jvm.dll", "d"}};
const std::vector<std::pair<std::string, std::string>> kLinuxHome = {{"bin/java", "ELF"},
                                                                     {"lib/jvm.cfg", "x"},
                                                                     {"lib/modules", "m"},
                                                                     {"lib/libjava.so", "so"},
                                                                     {"lib/server/libjvm.so", "so"}};

// The list is taken by value, so the shared home stays unchanged. An entry with the same path is
// removed first, which makes the new content replace it instead of being written as a second
// entry.
std::vector<std::pair<std::string, std::string>> with(std::vector<std::pair<std::string, std::string>> files,
                                                      const std::string& path, const std::string& content) {
  std::erase_if(files, [&](const auto& file) { return file.first == path; });
  files.emplace_back(path, content);
  return files;
}

// A path that is not in the list changes nothing, so a misspelt one would leave the home complete.
std::vector<std::pair<std::string, std::string>> without(
    std::vector<std::pair<std::string, std::string>> files, const std::string& path) {
  std::erase_if(files, [&](const auto& file) { return file.first == path; });
  return files;
}

TEST(JavaHome, ValidityTable) {
  // There is no lib/modules in this layout: lib/rt.jar takes its place, and jvm.cfg lies one
  // folder deeper, in lib/amd64.
  const std::vector<std::pair<std::string, std::string>> java8 = {{"bin/java.exe", "MZ"},
                                                                  {"lib/amd64/jvm.cfg", "x"},
                                                                  {"lib/rt.jar", "PK"},
                                                                  {"bin/java.dll", "d"},
                                                                  {"bin/server/jvm.dll", "d"}};
  // The VM library may lie up to two folders down: lib/a/b/jvm.dll is found, bin/a/b/c/jvm.dll is
  // not. It and java.exe must be non-empty files, whereas jvm.cfg only has to exist, so even a
  // folder passes.
  const std::vector<HomeCase> cases = {
      {"windows complete", &kWindowsJavaLayout, kWindowsHome, {}, true},
      {"empty java.exe", &kWindowsJavaLayout, with(kWindowsHome, "bin/java.exe", ""), {}, false},
      {"java.exe is a folder",
       &kWindowsJavaLayout,
       without(kWindowsHome, "bin/java.exe"),
       {"bin/java.exe"},
       false},
      {"java 8 layout", &kWindowsJavaLayout, java8, {}, true},
      {"jvm.dll three levels down",
       &kWindowsJavaLayout,
       with(without(java8, "bin/server/jvm.dll"), "bin/a/b/c/jvm.dll", "d"),
       {},
       false},
      {"jvm.dll two levels below lib",
       &kWindowsJavaLayout,
       with(without(java8, "bin/server/jvm.dll"), "lib/a/b/jvm.dll", "d"),
       {},
       true},
      {"empty modules, no rt.jar", &kWindowsJavaLayout, with(kWindowsHome, "lib/modules", ""), {}, false},
      {"no jvm.cfg", &kWindowsJavaLayout, without(kWindowsHome, "lib/jvm.cfg"), {}, false},
      {"jvm.cfg is a folder",
       &kWindowsJavaLayout,
       without(kWindowsHome, "lib/jvm.cfg"),
       {"lib/jvm.cfg"},
       true},
      {"upper-case JVM.DLL",
       &kWindowsJavaLayout,
       with(without(kWindowsHome, "bin/server/jvm.dll"), "bin/server/JVM.DLL", "d"),
       {},
       true},
      {"empty jvm.dll", &kWindowsJavaLayout, with(kWindowsHome, "bin/server/jvm.dll", ""), {}, false},
      {"a folder named jvm.dll",
       &kWindowsJavaLayout,
       without(kWindowsHome, "bin/server/jvm.dll"),
       {"bin/server/jvm.dll"},
       false},
      {"broken marker file", &kWindowsJavaLayout, with(kWindowsHome, ".zelvik-broken", "1"), {}, false},
      {"broken marker folder", &kWindowsJavaLayout, kWindowsHome, {".zelvik-broken"}, false},
      {"linux complete", &kLinuxJavaLayout, kLinuxHome, {}, true},
      {"linux names, windows layout", &kWindowsJavaLayout, kLinuxHome, {}, false},
      {"windows names, linux layout", &kLinuxJavaLayout, kWindowsHome, {}, false},
      {"no libjvm.so", &kLinuxJavaLayout, without(kLinuxHome, "lib/server/libjvm.so"), {}, false},
      {"linux broken marker", &kLinuxJavaLayout, with(kLinuxHome, ".zelvik-broken", ""), {}, false},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    const fs::path home = dir / "home";
    fs::create_directories(home);
    for (const auto& [path, content] : c.files) test::write_file(home / utf8_path(path), content);
    // Folders are made after the files, so a row that puts a folder in a file's place must first
    // drop that file with without(); create_directories fails where a regular file already has the
    // name.
    for (const auto& folder : c.folders) fs::create_directories(home / utf8_path(folder));
    EXPECT_EQ(is_valid_java_home(home, *c.layout), c.valid) << c.name;
  }
}

TEST(JavaHome, LinksAreFollowed) {
  test::TempDir dir;
  const fs::path home = dir / "home";
  for (const auto& [path, content] : without(kLinuxHome, "lib/jvm.cfg"))
    test::write_file(home / utf8_path(path), content);
  // Debian keeps lib/jvm.cfg as a link into /etc.
  test::write_file(dir / "etc/jvm-amd64.cfg", "-server KNOWN\n");
  fs::create_symlink(dir / "etc/jvm-amd64.cfg", home / "lib/jvm.cfg");
  EXPECT_TRUE(is_valid_java_home(home, kLinuxJavaLayout));

  // Only the target goes. The link stays in lib, so this tells a check of the target from a check
  // of the directory entry.
  fs::remove(dir / "etc/jvm-amd64.cfg");
  EXPECT_FALSE(is_valid_java_home(home, kLinuxJavaLayout)) << "a dangling jvm.cfg";

  // A broken marker counts as any entry, a dangling link too.
  test::write_file(dir / "etc/jvm-amd64.cfg", "-server KNOWN\n");
  // jvm.cfg resolves again by now, which leaves the marker as the sole reason for a false result.
  fs::create_symlink(dir / "nowhere", home / ".zelvik-broken");
  EXPECT_FALSE(is_valid_java_home(home, kLinuxJavaLayout));
}

TEST(JavaHome, TheMachinesJdkIsAValidHome) {
  const fs::path jdk = utf8_path(test::kMachineJdk);
  EXPECT_TRUE(is_valid_java_home(jdk));
  EXPECT_EQ(java_exe_path(jdk), jdk / "bin/java");
  // This path is only put together, so the folder need not exist on the machine.
  EXPECT_EQ(java_exe_path("C:/jre", kWindowsJavaLayout), fs::path("C:/jre/bin/java.exe"));
  EXPECT_EQ(java_layout(kWindowsPlatform).archive_kind, "zip");
  EXPECT_EQ(java_layout().archive_kind, "tar.gz");
}

TEST(JavaHome, ContainsFileWithinComparesFileNamesOnly) {
  test::TempDir dir;
  // This file is two folders down and differs from the searched name in case, so a limit of 2
  // finds it and a limit of 1 does not. The folder called libjvm.so at the top must not count as a
  // match, or the limit of 1 would succeed too.
  test::write_file(dir / "a/b/Libjvm.SO", "x");
  fs::create_directories(dir / "libjvm.so/inner");
  EXPECT_TRUE(contains_file_within(dir.path(), "libjvm.so", 2));
  EXPECT_FALSE(contains_file_within(dir.path(), "libjvm.so", 1));
  // A start folder that does not exist gives a plain false, not an exception.
  EXPECT_FALSE(contains_file_within(dir / "missing", "libjvm.so", 2));
}

}  // namespace
}  // namespace zelvik

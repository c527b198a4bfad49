#ifdef _WIN32
#include <vector>

#include "base/utf8_path.hpp"
#include "support/files/archive_fixtures.hpp"
#include "support/files/temp_dir.hpp"
#include "support/game/java_stand_in.hpp"
#include "support/game/test_jre.hpp"

namespace zelvik::test {

namespace fs = std::filesystem;

namespace {

// What Debian's Java 17 prints for "-version".
constexpr std::string_view kJava17Version =
    "openjdk version \"17.0.15\" 2025-04-15\n"
    "OpenJDK Runtime Environment (build 17.0.15+6-Debian-1deb12u1)\n"
    "OpenJDK 64-Bit Server VM (build 17.0.15+6-Debian-1deb12u1, mixed mode, sharing)\n";

// The runtime's files below its home, the executable and what answers for it
// first.
std::vector<std::pair<std::string, std::string>> runtime_files() {
  static const TempDir made;
  const fs::path java = made / "bin/java.exe";
  // Writes the executable and the two files beside it, which the loop below reads back; the copy
  // cannot answer without them.
  write_java_stand_in(java, {.version = std::string(kJava17Version)});
  std::vector<std::pair<std::string, std::string>> files;
  for (const char* name : {"bin/java.exe", "bin/java.exe.stand-in", "bin/java.exe.version"}) {
    files.emplace_back(name, read_file(made / utf8_path(name)));
  }
  // Only the presence of these libraries is imitated: their content is their own name as text, not
  // code that could be loaded.
  files.emplace_back("bin/java.dll", "java.dll");
  files.emplace_back("bin/server/jvm.dll", "jvm.dll");
  files.emplace_back("lib/jvm.cfg", "-server KNOWN\n");
  files.emplace_back("lib/modules", "modules");
  return files;
}

}  // namespace

const fs::path& test_jre_home() {
  // Declared before `home`, whose initializer builds the tree inside it.
  static const TempDir folder;
  static const fs::path home = [] {
    const fs::path top = folder / utf8_path(kTestJreTopFolder);
    for (const auto& [name, bytes] : runtime_files()) write_file(top / utf8_path(name), bytes);
    return top;
  }();
  return home;
}

const std::string& test_jre_archive() {
  static const std::string archive = [] {
    std::vector<ArchiveEntry> entries;
    for (const auto& [name, bytes] : runtime_files()) {
      // Every entry gets mode 0755, plain files too, and a name below the top folder, such as
      // "jdk-17.0.15+6-jre/bin/java.exe".
      entries.push_back(file_entry(std::string(kTestJreTopFolder) + "/" + name, bytes, 0755));
    }
    return gzip_bytes(tar_bytes(entries));
  }();
  return archive;
}

}  // namespace zelvik::test
#endif

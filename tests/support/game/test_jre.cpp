/*
 * Finds the prepared Java runtime and its archive in a folder fixed at compile time, each worked
 * out once and kept, and writes executable scripts.
 */
#include "support/game/test_jre.hpp"

#include "base/utf8_path.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik::test {

namespace fs = std::filesystem;

#ifndef _WIN32
// Windows: test_jre_windows.cpp.
const fs::path& test_jre_home() {
  static const fs::path home = fs::path(ZELVIK_TEST_JRE_DIR) / utf8_path(kTestJreTopFolder);
  return home;
}

const std::string& test_jre_archive() {
  static const std::string archive = read_file(fs::path(ZELVIK_TEST_JRE_DIR) / "jre.tar.gz");
  return archive;
}
#endif

void write_script(const fs::path& path, std::string_view body) {
  write_file(path, body);
  // Set after the write, since the file must exist. The given permissions replace the old ones, so
  // the umask has no say in the result.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

}  // namespace zelvik::test

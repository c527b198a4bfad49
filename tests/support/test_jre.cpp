/*
 * Builds a small Java runtime with the machine's jlink, once per test program, and offers it both
 * as an unpacked folder and as the bytes of a .tar.gz. The first accessor called triggers the
 * build, and later calls of either share its result. A separate helper writes executable scripts.
 */
#include "support/test_jre.hpp"

#include <chrono>
#include <stdexcept>

#include "platform/child_process.hpp"
#include "support/temp_dir.hpp"

namespace zelvik::test {

namespace fs = std::filesystem;

namespace {

// Runs a tool to its end; a failure ends the test program's set-up loudly.
void run_tool(const fs::path& program, std::vector<std::string> arguments) {
  auto child = platform::ChildProcess::spawn({.program = program,
                                              .arguments = std::move(arguments),
                                              .out = platform::ChildOutput::discard,
                                              .err = platform::ChildOutput::pipe});
  if (!child) throw std::runtime_error("cannot start " + program.string());
  // Empty when the two minutes run out, hence the "time limit" text below.
  auto ended = platform::run_to_end(*child, std::chrono::minutes(2));
  if (!ended || ended->exit_code != 0) {
    throw std::runtime_error(program.string() + " failed: " + (ended ? ended->err : "time limit"));
  }
}

struct TestJre {
  TempDir dir;
  fs::path home;
  std::string archive;

  // The member dir is complete before this body runs, so its folder is removed even when a tool
  // fails and the constructor throws.
  TestJre() {
    const fs::path top = dir / std::string(kTestJreTopFolder);
    run_tool(fs::path(kMachineJdk) / "bin/jlink",
             {"--add-modules", "java.base", "--strip-debug", "--no-header-files", "--no-man-pages",
              "--output", top.string()});
    const fs::path packed = dir / "jre.tar.gz";
    // With -C the archive's entries start at kTestJreTopFolder instead of carrying the temporary
    // path.
    run_tool("/usr/bin/tar",
             {"-C", dir.path().string(), "-czf", packed.string(), std::string(kTestJreTopFolder)});
    archive = read_file(packed);
    fs::remove(packed);
    home = top;
  }
};

TestJre& test_jre() {
  // A build that throws leaves this uninitialised, so the next call tries again.
  static TestJre jre;
  return jre;
}

}  // namespace

const fs::path& test_jre_home() { return test_jre().home; }

const std::string& test_jre_archive() { return test_jre().archive; }

void write_script(const fs::path& path, std::string_view body) {
  write_file(path, body);
  // Replaces the mode with 0755, so the script can be started directly.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

}  // namespace zelvik::test

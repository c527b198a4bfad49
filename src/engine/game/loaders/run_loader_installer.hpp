#pragma once
#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace zelvik {

// How an installer run ended: its exit code and what it wrote.
struct InstallerRun {
  int exit_code = 0;
  std::string out;
  std::string err;
};

// Runs `java -Djava.net.useSystemProxies=true -jar <jar> --installClient
// <game folder>` in the game folder, reading both of its output streams
// together while it runs (the end of each is kept when it says a lot), and
// waits for its end however long it takes. Blocking work. The error text says
// that Java could not be started.
Result<InstallerRun> run_loader_installer(const std::filesystem::path& java, const std::filesystem::path& jar,
                                          const std::filesystem::path& game_dir);

// The text for a failed run: its last three non-empty lines of standard error
// (of standard output when standard error says nothing), joined by " / " and
// cut to 400 characters.
std::string installer_failure_text(const InstallerRun& run);

}  // namespace zelvik

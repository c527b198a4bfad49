#pragma once
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "base/result.hpp"
#include "engine/core/runtime/process_state.hpp"

namespace zelvik {

// How an installer run ended: its exit code and what it wrote.
struct InstallerRun {
  int exit_code = 0;
  std::string out;
  std::string err;
};

// How long a loader installer may run. A Forge or NeoForge installer given
// the game folder mostly runs its processors (patching and remapping the game
// jar), which take well under a minute on a common machine, and fetches a few
// files of its own (the mappings, some tens of megabytes): five minutes leave
// room for a slow disk, an antivirus that scans each new jar and a slow line,
// while a hung installer no longer keeps the game folder (and every play and
// file check) waiting until the launcher restarts.
inline constexpr std::chrono::minutes kInstallerTimeLimit{5};

// What an installer run draws on; tests pass a shorter limit and their own flag.
struct LoaderInstallerSeams {
  std::chrono::milliseconds limit = kInstallerTimeLimit;
  // The player's cancel (also raised when the launcher ends).
  const std::atomic<bool>* cancel = &launch_cancel_flag;

  static LoaderInstallerSeams real() { return {}; }
};

// Runs `java -Djava.net.useSystemProxies=true -jar <jar> --installClient
// <game folder>` in the game folder, in a process group of its own, reading
// both of its output streams together while it runs (the end of each is kept
// when it says a lot). Blocking work. When the limit passes or the cancel is
// raised first, the whole group (the installer and whatever it started) is
// killed; the error text then says which, as it says that Java could not be
// started.
Result<InstallerRun> run_loader_installer(const std::filesystem::path& java, const std::filesystem::path& jar,
                                          const std::filesystem::path& game_dir,
                                          const LoaderInstallerSeams& seams = LoaderInstallerSeams::real());

// The text for an installer stopped at the limit.
std::string installer_time_limit_text(std::chrono::milliseconds limit);

// The text for a failed run: its last three non-empty lines of standard error
// (of standard output when standard error says nothing), joined by " / " and
// cut to 400 characters.
std::string installer_failure_text(const InstallerRun& run);

}  // namespace zelvik

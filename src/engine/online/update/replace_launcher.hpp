#pragma once
#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/result.hpp"
#include "platform/file_handle.hpp"

namespace zelvik {

// The switch the new launcher is started with, followed by the replaced
// version, the new version and the id of the process that is ending.
inline constexpr std::string_view kUpdatedSwitch = "--zelvik-updated";

// The installation stopped because the launcher is closing.
inline constexpr std::string_view kUpdateStoppedByCloseText = "лаунчер закрывается — обновление остановлено";

using PathOp = std::function<std::error_code(const std::filesystem::path&)>;
using PathPairOp =
    std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;
using CopyOp =
    std::function<std::error_code(const platform::FileHandle& from, const std::filesystem::path& to)>;
using SpawnFn = std::function<std::expected<int, std::error_code>(const std::filesystem::path& program,
                                                                  const std::vector<std::string>& arguments,
                                                                  const std::filesystem::path& folder)>;

// The file operations of the replacement; tests pass failing ones (they run as root).
struct ReplaceSeams {
  std::function<std::expected<std::filesystem::path, std::error_code>()> executable = {};
  PathOp remove = {};      // deletes a file; a missing file is success
  PathPairOp rename = {};  // moves a file within its folder, replacing a file at the target
  PathPairOp link = {};    // gives a file a second name (a hard link)
  CopyOp copy = {};        // writes the open file's bytes as a new file, executable (0755)
  SpawnFn spawn = {};      // starts the new launcher detached
  uint32_t own_pid = 0;    // handed to the new launcher, which waits for it to end
  // Raised when the launcher ends (its window closed). Whoever raises it
  // first decides: the player's close (no new launcher is started) or the
  // replacement's own restart.
  std::atomic<bool>* quitting = nullptr;
  // Linux lets a rename replace the file of a running program (the process
  // keeps its own); Windows refuses it, but lets that file be renamed away.
  bool renames_over_running_program = kRenamesOverRunningProgram;

#ifdef _WIN32
  static constexpr bool kRenamesOverRunningProgram = false;
#else
  static constexpr bool kRenamesOverRunningProgram = true;
#endif

  static ReplaceSeams real();
};

// The arguments the new launcher is started with; a launcher driven by a
// WebDriver session hands its switch on.
std::vector<std::string> restart_arguments(std::string_view new_version, uint32_t old_pid);

// Puts the downloaded file, open and already checked, in place of the running
// executable (the old one kept as "<exe>.old") and starts it. The bytes come
// from the open file itself, never again through its name. They are written
// whole beside the executable first ("<exe>.new"), so that the player's path
// only ever holds a complete program. Where a rename may replace a running
// program, the old one is kept by a second name first and one rename puts the
// new one at the path: at no moment is the path empty. Elsewhere (Windows)
// the running one is renamed aside and the new one renamed into its place; a
// cut between those two renames leaves the path empty, and the next start
// puts the old one back (restore_launcher_path). Once the launcher is closing
// nothing is replaced; a close that comes during the replacement rolls it
// back instead of starting the new launcher. On a failure after the old one
// was moved aside, it is moved back (rollback_launcher) and the failure is
// given. On success `quitting` is raised: the process is to end.
Status replace_launcher(const platform::FileHandle& downloaded, std::string_view new_version,
                        const ReplaceSeams& seams = ReplaceSeams::real());

// Closing and flushing the written file; tests pass failing ones, which a
// local file system never gives.
struct ExecutableCopySeams {
  std::function<std::error_code(const platform::FileHandle&)> sync = {};
  std::function<std::error_code(platform::FileHandle&)> close = {};

  static ExecutableCopySeams real();
};

// The real copy: the new file is created at `to` (never through a link or
// over a file already there), readable and writable by the player alone
// while its bytes arrive, filled from the start of `from`, made executable,
// flushed to the disk and closed, each step's failure a failure. What a
// failure leaves at `to` is the caller's to remove.
std::error_code copy_executable(const platform::FileHandle& from, const std::filesystem::path& to,
                                const ExecutableCopySeams& seams = ExecutableCopySeams::real());

// Renames the old copy back onto the executable's path, replacing whatever is
// there in one step (nothing is removed first, so the path never goes empty);
// logs the outcome and gives `failure` back unchanged.
std::string rollback_launcher(const std::filesystem::path& exe, const std::filesystem::path& old,
                              std::string failure, const ReplaceSeams& seams = ReplaceSeams::real());

}  // namespace zelvik

#include "engine/game/java/java_install.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/fs/whole_file.hpp"
#include "engine/core/runtime/game_folder_claim.hpp"
#include "engine/core/runtime/game_holds.hpp"
#include "engine/core/runtime/launch_progress.hpp"
#include "engine/core/runtime/running_games.hpp"
#include "engine/game/java/java_home.hpp"
#include "engine/game/java/lift_nested_home.hpp"
#include "engine/game/java/managed_java.hpp"
#include "platform/file_system.hpp"
#include "platform/process_info.hpp"

namespace zelvik {

namespace fs = std::filesystem;

namespace {

// One install at a time, for all majors together.
std::mutex& java_install_lock() {
  static std::mutex lock;
  return lock;
}

// The process id, the sub-second part of the time in nanoseconds and a
// process-wide count, written one after the other.
std::string unique_suffix() {
  static std::atomic<uint64_t> counter{0};
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() % 1'000'000'000;
  return fmt::format("{}{}{}", platform::current_process_id(), nanos, counter.fetch_add(1));
}

// A link counts as what is there (MinGW's own look follows it).
bool still_there(const fs::path& path) { return platform::entry_status(path, false).has_value(); }

// A running game goes on loading classes and libraries from its runtime, and
// on Linux nothing stops a folder from being removed under it: the folder a
// running game uses stays (marked broken when it must be replaced) until no
// running game uses it, and a later install's sweep removes it.
bool used_by_running_game(const fs::path& folder) {
  // A game of any launcher, this one's or an earlier one's, holds the file
  // beside its runtime; one that cannot be asked is stale, as a game
  // folder's is (nothing would ever free it).
  if (is_held(runtime_hold_file(folder))) return true;
  const fs::path inside = folder.lexically_normal();
  for (const auto& java : running_game_javas()) {
    const fs::path used = java.lexically_normal();
    const auto [in_folder, in_java] = std::mismatch(inside.begin(), inside.end(), used.begin(), used.end());
    if (in_folder == inside.end() && in_java != used.end()) return true;
  }
  return false;
}

// Removes the folder unless a running game uses it; true when it is gone.
bool remove_unless_used(const fs::path& folder, const RemoveFolderFn& remove) {
  return !used_by_running_game(folder) && remove(folder);
}

void mark_broken(const fs::path& folder) { (void)write_whole_file(folder / utf8_path(kBrokenMarker), "1"); }

// Puts the filled temporary folder in place: as <name>, else beside it.
Result<fs::path> place_runtime(const fs::path& temporary, const fs::path& root, const std::string& name,
                               const JavaInstallSeams& seams) {
  std::string last_error;
  for (const fs::path& place :
       {root / utf8_path(name), root / utf8_path(fmt::format("{}~{}", name, unique_suffix()))}) {
    remove_unless_used(place, seams.remove_folder);
    if (still_there(place)) {
      mark_broken(place);
      last_error =
          fmt::format("Установка Java: не удалось убрать старую папку — {}", display_path(path_text(place)));
      continue;
    }
    if (const auto error = rename_retrying(temporary, place, seams.rename, seams.sleep)) {
      last_error = java_install_io_error(place, error);
      continue;
    }
    if (is_valid_java_home(place)) return place;
    return fail(std::string(kJavaIncompleteText));
  }
  return fail(last_error);
}

Result<fs::path> install_locked(EventSink& app, uint32_t major, const std::optional<std::string>& variant,
                                const JavaInstallSeams& seams) {
  const std::string name = managed_runtime_name(major, variant);
  const fs::path root = managed_java_root();
  auto sweep = [&] {
    clean_java_leftovers(
        root, name, [&](const fs::path& entry) { return remove_unless_used(entry, seams.remove_leftover); });
  };
  if (auto home = find_managed_java(name)) {
    // A runtime placed beside a folder that resisted its removal: that folder
    // (marked broken) goes once nothing holds it any more.
    sweep();
    return *home;
  }
  std::error_code error = platform::create_folders(root);
  if (error) return fail(java_install_io_error(root, error));
  sweep();

  const fs::path temporary = root / utf8_path(fmt::format(".{}-new-{}", name, unique_suffix()));
  Result<fs::path> placed = fail("");
  if (auto filled = download_java_runtime(app, temporary, major, variant, seams); !filled) {
    placed = fail(filled.error());
  } else {
    placed = place_runtime(temporary, root, name, seams);
  }
  if (!placed) seams.remove_folder(temporary);
  return placed;
}

}  // namespace

Result<fs::path> install_java_runtime(EventSink& app, uint32_t major,
                                      const std::optional<std::string>& variant,
                                      const JavaInstallSeams& seams) {
  // Runtimes are installed only under the game folder's claim, so that no
  // other launcher works with them meanwhile: the launch or file check that
  // asks for one holds it already; any other caller takes it here.
  std::optional<GameFolderClaim> own_claim;
  if (!GameFolderClaim::held_here(game_dir())) {
    auto claim = GameFolderClaim::take_current();
    if (!claim) return fail(claim.error());
    if (!*claim) return fail(std::string(kGameFolderBusyText));
    own_claim.emplace(std::move(**claim));
  }
  std::lock_guard lock(java_install_lock());
  return install_locked(app, major, variant, seams);
}

Result<std::optional<fs::path>> reinstall_broken_java(EventSink& app, const fs::path& java,
                                                      const JavaInstallSeams& seams) {
  const auto runtime = managed_java_dir(java);
  if (!runtime) return std::optional<fs::path>();
  emit_launch_progress(app, "java", 0, fmt::format("Java {} повреждена — ставим заново…", runtime->major));
  remove_unless_used(runtime->folder, seams.remove_folder);
  if (still_there(runtime->folder)) mark_broken(runtime->folder);
  auto home = install_java_runtime(app, runtime->major, runtime->arch, seams);
  if (!home) return fail(home.error());
  return std::optional<fs::path>(java_exe_path(*home));
}

}  // namespace zelvik

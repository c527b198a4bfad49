#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/file_lock.hpp"

namespace zelvik {

// The lock file a claim holds, in the game folder itself.
inline constexpr std::string_view kGameFolderLockFile = ".zelvik-lock";

// The answer to a launch, a file check or a runtime installation while
// something else works in the same game folder; the second changes nothing.
inline constexpr std::string_view kGameFolderBusyText =
    "Лаунчер уже готовит игру (запуск или проверка файлов) — дождитесь окончания и попробуйте снова.";

// One owner per game folder, across every process of the machine: a launch,
// a file check, the folder's move, the removal of the server's files, a
// runtime installation and the self-update's replacement each take the
// folder's claim first, and whoever comes second is turned away. Two of them
// on one folder would share part files, overwrite each other's quick-play
// target, start two games or move files from under each other.
//
// The claim is an exclusive lock on kGameFolderLockFile in the folder (see
// platform::FileLock): held for as long as the object lives, and released by
// the system when the holding process ends, even by a kill. Process-wide state
// (listed in process_state.hpp): which folders this process holds.
struct GameFolderClaimSeams {
  // The game folder in effect (game_dir); tests move it at a chosen moment.
  std::function<std::filesystem::path()> current_folder;
  static GameFolderClaimSeams real();
};

class GameFolderClaim {
 public:
  // The claim on `folder` (created when missing; two spellings of one folder
  // are one folder); nothing while another holder has it; the failure text
  // when the folder or its lock file cannot be made.
  static Result<std::optional<GameFolderClaim>> take(const std::filesystem::path& folder);

  // The claim on the game folder in effect (game_dir), which a move may change
  // meanwhile: a claim on a folder that stopped being the game folder is let
  // go and the new one is claimed instead.
  static Result<std::optional<GameFolderClaim>> take_current(
      const GameFolderClaimSeams& seams = GameFolderClaimSeams::real());

  // True while this process holds the claim on `folder`.
  static bool held_here(const std::filesystem::path& folder);

  GameFolderClaim(GameFolderClaim&& other) noexcept;
  GameFolderClaim& operator=(GameFolderClaim&&) = delete;
  GameFolderClaim(const GameFolderClaim&) = delete;
  GameFolderClaim& operator=(const GameFolderClaim&) = delete;
  ~GameFolderClaim();

  const std::filesystem::path& folder() const { return folder_; }

 private:
  GameFolderClaim(std::filesystem::path folder, std::string key, platform::FileLock lock);
  std::filesystem::path folder_;
  std::string key_;  // empty once moved from
  std::optional<platform::FileLock> lock_;
};

}  // namespace zelvik

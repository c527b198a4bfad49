#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace zelvik {

// Process-wide state (listed in process_state.hpp): the game folders that a
// launch or a file check is preparing right now. Two of them on one folder
// would share part files, overwrite each other's quick-play target and start
// two games, so each takes its folder first and a second one is turned away.
//
// Held for as long as it lives; moving it hands the folder over.
class GameFolderClaim {
 public:
  // The claim on `folder` (two spellings of one folder are one folder), or
  // nothing while another claim holds it.
  static std::optional<GameFolderClaim> take(const std::filesystem::path& folder);

  GameFolderClaim(GameFolderClaim&& other) noexcept;
  GameFolderClaim& operator=(GameFolderClaim&&) = delete;
  GameFolderClaim(const GameFolderClaim&) = delete;
  GameFolderClaim& operator=(const GameFolderClaim&) = delete;
  ~GameFolderClaim();

 private:
  explicit GameFolderClaim(std::string key) : key_(std::move(key)) {}
  std::string key_;  // empty once moved from
};

}  // namespace zelvik

#pragma once
#include <filesystem>
#include <memory>
#include <string>

namespace zelvik {

// Keeps installations of one game folder apart within the process: while one
// holder has the folder, another caller for the same folder (compared by
// path_key) waits. A launch holds it from the installation to the game's
// start, a file check around its installation; the second caller then finds
// the work done instead of writing the same files at once.
class GameFolderLock {
 public:
  // Waits until no other holder has the folder.
  explicit GameFolderLock(const std::filesystem::path& game_dir);
  ~GameFolderLock();
  GameFolderLock(const GameFolderLock&) = delete;
  GameFolderLock& operator=(const GameFolderLock&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  // True when this lock covers the folder.
  bool covers(const std::filesystem::path& game_dir) const;

  // The process-wide state of one folder in use (defined in the source).
  struct Entry;

 private:
  std::filesystem::path folder_;
  std::string key_;
  std::shared_ptr<Entry> entry_;
};

}  // namespace zelvik

#include "engine/game/install/game_folder_lock.hpp"

#include <condition_variable>
#include <map>
#include <mutex>

#include "engine/core/fs/folders.hpp"

namespace zelvik {

// One entry per folder that some caller holds or waits for; the last one to
// leave removes it, so the table only holds folders in use.
struct GameFolderLock::Entry {
  bool held = false;
  size_t users = 0;
  std::condition_variable released;
};

namespace {

std::mutex table_mutex;
std::map<std::string, std::shared_ptr<GameFolderLock::Entry>>& lock_table() {
  static std::map<std::string, std::shared_ptr<GameFolderLock::Entry>> table;
  return table;
}

}  // namespace

GameFolderLock::GameFolderLock(const std::filesystem::path& game_dir)
    : folder_(game_dir), key_(path_key(game_dir)) {
  std::unique_lock lock(table_mutex);
  auto& slot = lock_table()[key_];
  if (!slot) slot = std::make_shared<Entry>();
  entry_ = slot;
  ++entry_->users;
  entry_->released.wait(lock, [&] { return !entry_->held; });
  entry_->held = true;
}

GameFolderLock::~GameFolderLock() {
  std::lock_guard lock(table_mutex);
  entry_->held = false;
  if (--entry_->users == 0) {
    lock_table().erase(key_);
  } else {
    entry_->released.notify_one();
  }
}

bool GameFolderLock::covers(const std::filesystem::path& game_dir) const {
  return path_key(game_dir) == key_;
}

}  // namespace zelvik

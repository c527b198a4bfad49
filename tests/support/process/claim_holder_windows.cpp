#ifdef _WIN32
#include <stdexcept>

#include "base/utf8_path.hpp"
#include "engine/core/runtime/game_folder_claim.hpp"
#include "support/process/claim_holder.hpp"
#include "support/process/spawned_process.hpp"

namespace zelvik::test {

// The child program holds the very lock a GameFolderClaim takes: the lock file
// in the folder, through platform::FileLock.
ClaimHolder::ClaimHolder(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const auto lock_file = (folder / utf8_path(kGameFolderLockFile)).u8string();
  process_ = std::make_unique<SpawnedProcess>(
      std::vector<std::string>{ZELVIK_TEST_CHILD, "lock", std::string(lock_file.begin(), lock_file.end())});
  if (process_->read_line() != "locked") {
    kill();
    throw std::runtime_error("the other process could not claim " + folder.string());
  }
}

ClaimHolder::~ClaimHolder() { kill(); }

bool ClaimHolder::kill() {
  if (!process_) return false;
  const ProcessWatch watch(process_->pid());
  const bool was_running = !watch.ended();
  // Ended by TerminateProcess, which runs nothing in it, and waited for.
  process_.reset();
  return was_running && watch.ended();
}

}  // namespace zelvik::test
#endif

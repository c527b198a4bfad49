#include "engine/core/runtime/game_folder_claim.hpp"

#include <mutex>
#include <set>

#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/fs/safe_path.hpp"
#include "platform/file_system.hpp"

namespace zelvik {
namespace {

std::mutex claims_mutex;
std::set<std::string>& claimed_here() {
  static std::set<std::string> folders;
  return folders;
}

// One key per folder: links and "." / ".." resolved as far as the folder
// exists, and on Windows the case of its letters set aside, so another
// spelling of the same folder finds the same claim.
std::string folder_key(const std::filesystem::path& folder) {
  std::error_code error;
  auto absolute = std::filesystem::absolute(folder, error);
  if (error) absolute = folder;
  auto key = path_utf8(resolve_existing_prefix(absolute).lexically_normal());
  while (key.size() > 1 && (key.back() == '/' || key.back() == '\\')) key.pop_back();
  return platform::file_name_key(key);
}

// A move changes game-root.txt at most once per pick; a few rounds settle it.
constexpr int kCurrentFolderRounds = 4;

}  // namespace

Result<std::optional<GameFolderClaim>> GameFolderClaim::take(const std::filesystem::path& folder) {
  std::error_code error = platform::create_folders(folder);
  if (error) return fail(game_dir_unavailable_text(folder, error));
  auto lock = platform::FileLock::try_lock(folder / utf8_path(kGameFolderLockFile));
  if (!lock) return fail(game_dir_unavailable_text(folder, lock.error()));
  if (!*lock) return std::optional<GameFolderClaim>();
  return std::optional<GameFolderClaim>(GameFolderClaim(folder, folder_key(folder), std::move(**lock)));
}

GameFolderClaimSeams GameFolderClaimSeams::real() {
  return {[] { return game_dir(); }};
}

Result<std::optional<GameFolderClaim>> GameFolderClaim::take_current(const GameFolderClaimSeams& seams) {
  for (int round = 0; round < kCurrentFolderRounds; ++round) {
    const auto folder = seams.current_folder();
    auto claim = take(folder);
    if (!claim || !*claim) return claim;
    // A move that ended between the look and the claim has made another
    // folder the game folder: the claim on this one keeps nothing safe.
    if (folder_key(seams.current_folder()) == (*claim)->key_) return claim;
  }
  return std::optional<GameFolderClaim>();
}

bool GameFolderClaim::held_here(const std::filesystem::path& folder) {
  const auto key = folder_key(folder);
  std::lock_guard lock(claims_mutex);
  return claimed_here().contains(key);
}

GameFolderClaim::GameFolderClaim(std::filesystem::path folder, std::string key, platform::FileLock lock)
    : folder_(std::move(folder)), key_(std::move(key)), lock_(std::move(lock)) {
  std::lock_guard guard(claims_mutex);
  claimed_here().insert(key_);
}

GameFolderClaim::GameFolderClaim(GameFolderClaim&& other) noexcept
    : folder_(std::move(other.folder_)), key_(std::move(other.key_)), lock_(std::move(other.lock_)) {
  other.key_.clear();
  other.lock_.reset();
}

GameFolderClaim::~GameFolderClaim() {
  if (key_.empty()) return;
  {
    std::lock_guard lock(claims_mutex);
    claimed_here().erase(key_);
  }
  // Given back last: nobody finds the folder free while it still reads as held here.
  lock_.reset();
}

}  // namespace zelvik

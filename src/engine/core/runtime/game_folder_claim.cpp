#include "engine/core/runtime/game_folder_claim.hpp"

#include <mutex>
#include <set>

namespace zelvik {
namespace {

std::mutex claims_mutex;
std::set<std::string>& claimed_folders() {
  static std::set<std::string> folders;
  return folders;
}

// One key per folder: links and "." / ".." resolved as far as the folder
// exists, so another spelling of the same folder finds the same claim.
std::string folder_key(const std::filesystem::path& folder) {
  std::error_code error;
  auto resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, error), error);
  if (error) resolved = std::filesystem::absolute(folder, error).lexically_normal();
  auto key = resolved.string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

}  // namespace

std::optional<GameFolderClaim> GameFolderClaim::take(const std::filesystem::path& folder) {
  auto key = folder_key(folder);
  std::lock_guard lock(claims_mutex);
  if (!claimed_folders().insert(key).second) return std::nullopt;
  return GameFolderClaim(std::move(key));
}

GameFolderClaim::GameFolderClaim(GameFolderClaim&& other) noexcept : key_(std::move(other.key_)) {
  other.key_.clear();
}

GameFolderClaim::~GameFolderClaim() {
  if (key_.empty()) return;
  std::lock_guard lock(claims_mutex);
  claimed_folders().erase(key_);
}

}  // namespace zelvik

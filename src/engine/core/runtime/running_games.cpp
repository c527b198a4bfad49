#include "engine/core/runtime/running_games.hpp"

#include <algorithm>
#include <mutex>

#include "engine/core/fs/io_error.hpp"

namespace zelvik {

namespace {

std::mutex running_game_mutex;
std::vector<RunningGame> running_game_list;
uint64_t games_registered = 0;  // guarded by running_game_mutex

std::mutex stop_mark_mutex;
std::vector<uint32_t> stop_marks;

void add_stop_mark(uint32_t pid) {
  std::lock_guard lock(stop_mark_mutex);
  stop_marks.push_back(pid);
}

void remove_stop_mark(uint32_t pid) {
  std::lock_guard lock(stop_mark_mutex);
  const auto found = std::ranges::find(stop_marks, pid);
  if (found != stop_marks.end()) stop_marks.erase(found);
}

// The games to stop, copied out so that no lock is held while they are signalled.
std::vector<RunningGame> games_of(std::optional<std::string_view> profile_id) {
  std::lock_guard lock(running_game_mutex);
  std::vector<RunningGame> games;
  for (const auto& game : running_game_list) {
    if (!profile_id || game.profile_id == *profile_id) games.push_back(game);
  }
  return games;
}

}  // namespace

uint64_t register_running_game(std::string profile_id, std::shared_ptr<platform::ProcessGroupLeader> process,
                               std::filesystem::path java) {
  if (!process) return 0;
  const auto pid = static_cast<uint32_t>(process->pid());
  std::lock_guard lock(running_game_mutex);
  running_game_list.push_back({std::move(profile_id), pid, std::move(process), std::move(java)});
  return ++games_registered;
}

std::vector<std::string> list_running_games() {
  std::lock_guard lock(running_game_mutex);
  std::vector<std::string> ids;
  ids.reserve(running_game_list.size());
  for (const auto& game : running_game_list) ids.push_back(game.profile_id);
  return ids;
}

std::vector<std::filesystem::path> running_game_javas() {
  std::lock_guard lock(running_game_mutex);
  std::vector<std::filesystem::path> javas;
  javas.reserve(running_game_list.size());
  for (const auto& game : running_game_list) javas.push_back(game.java);
  return javas;
}

void unregister_running_game(uint32_t pid) {
  std::lock_guard lock(running_game_mutex);
  std::erase_if(running_game_list, [pid](const RunningGame& game) { return game.pid == pid; });
}

bool take_stop_mark(uint32_t pid) {
  std::lock_guard lock(stop_mark_mutex);
  return std::erase(stop_marks, pid) > 0;
}

StopGameSeams StopGameSeams::real() {
  return {[](platform::ProcessGroupLeader& process) { return process.kill_group(); }};
}

Status stop_game(std::optional<std::string_view> profile_id, const StopGameSeams& seams) {
  const auto games = games_of(profile_id);
  if (games.empty()) return fail("Запущенной игры нет");
  for (const auto& game : games) {
    // Marked first, so the watcher that sees the end already finds the mark.
    add_stop_mark(game.pid);
    auto killed = seams.kill_group(*game.process);
    // Not signalled: the game goes on, and a mark left behind would hide its
    // crash, or that of a later game given the same process id.
    if (!killed) {
      remove_stop_mark(game.pid);
      return fail(system_error_text(killed.error()));
    }
    // Already reaped: the game ended without the launcher's part, and its
    // watcher may already have looked for a mark. One left now would wait for
    // the next game that gets the same process id and hide its crash.
    if (!*killed) remove_stop_mark(game.pid);
  }
  return {};
}

}  // namespace zelvik

#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/result.hpp"
#include "platform/process_group.hpp"

namespace zelvik {

// Process-wide state (see process_state.hpp): the games this launcher started
// and the stop marks. Each list has its own mutex; no operation holds both,
// and none holds one while it signals a process. Neither list is saved: a game
// that outlives the launcher is forgotten.

// One started game: the profile it was started for, its process, which leads
// its own process group so that stopping it ends its children too, and the
// Java executable it runs on (a runtime folder in use must stay in place).
struct RunningGame {
  std::string profile_id;
  uint32_t pid = 0;
  std::shared_ptr<platform::ProcessGroupLeader> process;  // never null
  std::filesystem::path java;
};

// Appended by the launch once the game runs, before its watcher starts. Answers
// the game's number: 1 for the first game registered in this run of the
// launcher, one more for each later one (0 for no process). Unlike a process
// id it is never reused, so the page can tell the events of two games apart.
uint64_t register_running_game(std::string profile_id, std::shared_ptr<platform::ProcessGroupLeader> process,
                               std::filesystem::path java = {});

// The profile ids of all running games in start order, duplicates kept.
std::vector<std::string> list_running_games();

// The Java executables the running games were started with, in start order.
std::vector<std::filesystem::path> running_game_javas();

// Removes every entry with that process id; the watcher calls it once the game has ended.
void unregister_running_game(uint32_t pid);

// Removes every stop mark of that process id and answers whether there was
// one: a mark means the launcher itself ended the game, so its end is no
// crash. A game stopped twice leaves no mark behind for a later game that
// gets the same process id.
bool take_stop_mark(uint32_t pid);

struct StopGameSeams {
  // Ends a game's process group: true when signalled, false when its leader
  // was already reaped (nothing signalled), or the system's failure.
  std::function<std::expected<bool, std::error_code>(platform::ProcessGroupLeader&)> kill_group;
  static StopGameSeams real();
};

// Ends every running game, or those of one profile (byte-for-byte equal id),
// in start order: each is marked, then its whole process group is killed at
// once (SIGKILL); nothing waits for the games to end. A game that has already
// ended counts as stopped, and one already reaped is never signalled and
// keeps no mark.
// "Запущенной игры нет" when nothing matches; on a failure to signal, "{} (os
// error {})" at once, that game's mark taken back and later games unmarked
// and running.
Status stop_game(std::optional<std::string_view> profile_id = std::nullopt,
                 const StopGameSeams& seams = StopGameSeams::real());

}  // namespace zelvik

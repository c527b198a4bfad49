#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.hpp"
#include "engine/core/runtime/event_sink.hpp"
#include "platform/shared_hold.hpp"

namespace zelvik {

// The folder, inside a game folder, of the holds its running games keep.
inline constexpr std::string_view kGameHoldsFolder = ".zelvik-games";

// A running game keeps its game folder from whatever needs the folder alone
// (the file check, the removal of the server's files, the folder's move) in
// every launcher, also after the one that started it has ended or been
// killed: the game process itself holds a file in the folder's
// kGameHoldsFolder (platform::SharedHold, handed to it at its start through
// ChildSpec::kept), and the system lets go of it when the game ends, however
// it ends. The file names the game's profile, so that a later launcher can
// count the games of an earlier one.
//
// A hold is stale, and counts as no game, when nobody holds it or when it
// cannot be asked: anything at a hold's name that is not a plain file (a
// link, even a dangling one, a pipe, a folder) or that this user may not
// open. The unaskable ones are reported on the error output each time they
// are met; they are never waited on.

// A new hold on `game_folder` for a game of `profile_id`, to be handed to the
// game's process. Take it under the folder's claim: holds nobody keeps any
// more are removed here (those that cannot be asked are left alone).
Result<platform::SharedHold> hold_game_folder(const std::filesystem::path& game_folder,
                                              std::string_view profile_id);

// True while someone holds the hold file (a game folder's or a runtime's);
// a stale one is reported and counts as free.
bool is_held(const std::filesystem::path& hold);

// True while any game holds the folder, this launcher's or another's.
bool game_runs_in(const std::filesystem::path& game_folder);

// The profile ids of the games running in the folder that another launcher
// (another process) started; this launcher knows its own from the
// running-game list.
std::vector<std::string> games_of_other_launchers(const std::filesystem::path& game_folder);

// Tells `app` of the end of each game another launcher started that runs in
// the folder now: "game-exit" with game 0 (it has no number in this launcher)
// and its profile, from a thread of its own per game. Its exit code is its
// parent's to know, so no crash is explained. The object waits for those
// threads when it goes; the launcher keeps it to its end.
class OtherLaunchersGamesWatch {
 public:
  OtherLaunchersGamesWatch(const std::filesystem::path& game_folder, EventSink& app);
  ~OtherLaunchersGamesWatch();
  OtherLaunchersGamesWatch(const OtherLaunchersGamesWatch&) = delete;
  OtherLaunchersGamesWatch& operator=(const OtherLaunchersGamesWatch&) = delete;

  // The games it watches, as games_of_other_launchers answered.
  size_t watched() const { return threads_.size(); }

 private:
  std::vector<std::thread> threads_;
};

}  // namespace zelvik

#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/result.hpp"
#include "engine/core/fs/atomic_write.hpp"
#include "engine/core/settings/game_part_files.hpp"

namespace zelvik {

using CopyFileFn = std::function<std::error_code(const std::filesystem::path& from,
                                                 const std::filesystem::path& to, const StopFn& stopping)>;
using LinkFileFn =
    std::function<std::error_code(const std::filesystem::path& existing, const std::filesystem::path& link)>;

// The file-system steps of moving the game folder; tests replace them to
// produce a move across file systems, a failure half-way or the end of the
// process after any step.
struct GameMoveSeams {
  RenameFn rename;
  // Copies one file (the real one: copy_file_in_pieces, which `stopping` may
  // give up between its pieces).
  CopyFileFn copy_file;
  // Asked before each entry a copy takes and between the pieces of a file:
  // true gives the move up (the launcher is ending). The real one reads
  // quitting_flag.
  StopFn stopping = {};
  // Gives a file a second name in the new folder (a hard link); a failure
  // (another file system, a system without such links) copies it instead.
  LinkFileFn link_file = {};
};

const GameMoveSeams& real_game_move_seams();

// The game-folder parts that move with a folder change, in the order they move.
inline constexpr const char* kMovedGameFolders[] = {"profiles", "versions", "libraries",
                                                    "assets",   "runtime",  "natives"};

// Equal as paths: component by component, with repeated and trailing
// separators ignored and letter case significant.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

// Copies a tree file by file, each through "<name>.zelvik-copy" and a rename so
// that no half-written file ever has its final name: a second name of the
// same file where the system gives one, else a copy. Links are not copied.
std::error_code copy_tree(const std::filesystem::path& from, const std::filesystem::path& to,
                          const GameMoveSeams& seams);

// What a move has done, so that it can be finished or undone.
struct GameMove {
  struct Moved {
    std::string name;
    // Where the new folder's own, different part of that name was set aside
    // to make room; empty when there was none.
    std::filesystem::path set_aside = {};
    // A part that is a link the system cannot give a second name moved by
    // a rename (it holds nothing of its own).
    bool renamed = false;
  };
  std::filesystem::path old_dir;
  std::filesystem::path new_dir;
  std::vector<Moved> moved;
};

// Brings the game-folder parts of the old folder into the new one. A part
// is built whole under "<name>.zelvik-copy" beside its place (its files
// linked on the same file system, copied across) and only then takes its
// name, and nothing leaves the old folder until the new one is recorded
// (finish_game_move): whenever the process ends, the folder the record names
// holds every part. A part already in the new folder is kept only when it
// holds exactly what the old one holds; a different one (a copy an ended move
// left, older than the player's progress since) is set aside as
// "<name>.zelvik-earlier" and the part brought again. A part missing in the
// old folder is left alone. When a step fails, or the launcher ends meanwhile,
// what was done is undone and the error names both folders.
Result<GameMove> move_game_contents(const std::filesystem::path& old_dir,
                                    const std::filesystem::path& new_dir, const GameMoveSeams& seams);

// Removes what the move made in the new folder and puts back what it set
// aside there. An error names what could not go back.
Status undo_game_move(const GameMove& move, const GameMoveSeams& seams);

// Once the new folder is in use: removes the originals of the moved parts.
void finish_game_move(const GameMove& move);

// The player's sentence for a folder change that was given up: the cause, and
// where the files are now.
std::string abandoned_move_text(std::string_view cause, const GameMove& move, const Status& undone);

}  // namespace zelvik

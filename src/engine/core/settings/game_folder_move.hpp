#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/result.hpp"
#include "engine/core/fs/atomic_write.hpp"

namespace zelvik {

using CopyFileFn =
    std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;

// The file-system steps of moving the game folder; tests replace them to
// produce a move across file systems or a failure half-way.
struct GameMoveSeams {
  RenameFn rename;
  CopyFileFn copy_file;
  // Asked before each entry a copy takes: true gives the move up (the
  // launcher is ending). The real one reads quitting_flag.
  std::function<bool()> stopping = {};
};

const GameMoveSeams& real_game_move_seams();

// The game-folder parts that move with a folder change, in the order they move.
inline constexpr const char* kMovedGameFolders[] = {"profiles", "versions", "libraries",
                                                    "assets",   "runtime",  "natives"};

// Equal as paths: component by component, with repeated and trailing
// separators ignored and letter case significant.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

// Copies a tree file by file, each through "<name>.zelvik-copy" and a rename so
// that no half-written file ever has its final name. Links are not copied.
std::error_code copy_tree(const std::filesystem::path& from, const std::filesystem::path& to,
                          const GameMoveSeams& seams);

// What a move has done, so that it can be finished or undone.
struct GameMove {
  struct Moved {
    std::string name;
    bool copied;  // copied across file systems; the original still waits in the old folder
  };
  std::filesystem::path old_dir;
  std::filesystem::path new_dir;
  std::vector<Moved> moved;
};

// Moves the game-folder parts from the old folder into the new one: a rename,
// or a copy when the two lie on different file systems. A part missing in the
// old folder or already present in the new one stays where it is; a copy
// takes the part's name only once it is whole. When a step fails, or the
// launcher ends during a copy, what was moved goes back, and the error names
// both folders, so the player's files are always complete in one of them.
Result<GameMove> move_game_contents(const std::filesystem::path& old_dir,
                                    const std::filesystem::path& new_dir, const GameMoveSeams& seams);

// Puts everything back into the old folder. An error names what could not go
// back.
Status undo_game_move(const GameMove& move, const GameMoveSeams& seams);

// Once the new folder is in use: removes the originals of copied parts.
void finish_game_move(const GameMove& move);

// The player's sentence for a folder change that was given up: the cause, and
// where the files are now.
std::string abandoned_move_text(std::string_view cause, const GameMove& move, const Status& undone);

}  // namespace zelvik

#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "engine/core/settings/game_folder_move.hpp"

namespace zelvik {

// Keeps the folder the player just picked in the folder picker
// (picked_game_folder): the one folder that set_game_folder accepts, once.
void remember_picked_folder(const std::filesystem::path& folder);

using FilesystemTypeFn = std::function<std::optional<std::string>(const std::filesystem::path& folder)>;

// The outside-world answers of a folder change; tests replace them.
struct GameFolderSeams {
  GameMoveSeams move;
  FilesystemTypeFn filesystem_type;
};

const GameFolderSeams& real_game_folder_seams();

// Whether a file-system type names a network mount (NFS, SMB, network FUSE
// file systems, gvfs): game files there are slow and break with the network.
bool is_network_filesystem_type(std::string_view type);

// Linux's runtime folder holds the system's runtime state, except the
// removable drives that many desktops mount under /run/media/<user>/: a folder
// on such a drive is the player's, the mount folders above it are not.
inline constexpr const char* kRuntimeFolder = "/run";
inline constexpr const char* kRemovableMediaFolder = "/run/media";

// Whether the folder is one of the system's: a system folder or anything
// inside one, a shared parent folder itself (platform/known_folders.hpp), or
// Linux's runtime folder outside the removable drives.
bool is_system_folder(const std::filesystem::path& folder);

// Makes the picked folder the game folder: checks it, proves it writable,
// moves the game's parts there when `move` is on, and records it in
// game-root.txt. Returns the folder now in use, as text.
Result<std::string> set_game_folder(std::string_view folder_text, bool move);
Result<std::string> set_game_folder(std::string_view folder_text, bool move, const GameFolderSeams& seams);

}  // namespace zelvik

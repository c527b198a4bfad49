#pragma once
#include <filesystem>
#include <string>
#include <system_error>

#include "base/result.hpp"

namespace zelvik {

// The launcher's own folder, named after the application identifier. Computed on
// every call; never created here.
std::filesystem::path data_dir();

// The folder named in game-root.txt (its bytes, trimmed of white space), else
// "minecraft" inside the data folder.
// Read on every call, so a folder change applies to the next operation.
std::filesystem::path game_dir();

// game_dir(), created with its parents.
Result<std::filesystem::path> ensure_game_dir();

// The player's text for a game folder that cannot be made or used.
std::string game_dir_unavailable_text(const std::filesystem::path& dir, const std::error_code& error);

// Comparison form of a folder path: forward slashes, no trailing slash,
// full Unicode lower case.
std::string path_key(const std::filesystem::path& path);

inline constexpr const char* kAppIdentifier = "ru.zelvikrp.launcher";
inline constexpr const char* kGameRootFile = "game-root.txt";

}  // namespace zelvik

#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "commands/dispatcher.hpp"

namespace zelvik {

inline constexpr std::string_view kGameFolderPickerTitle = "Папка для игры";
inline constexpr std::string_view kCloseGameBeforeMoveText = "Закройте игру перед сменой папки.";

// What choose_game_folder draws on; tests pass a picker of their own.
struct GameFolderCommandSeams {
  // Shows the folder picker with this title and waits for it: the chosen
  // folder, nullopt when the player closed it, or why no picker could open.
  std::function<Result<std::optional<std::filesystem::path>>(std::string_view title)> pick_folder;
  // The change itself (set_game_folder with the move switched on).
  std::function<Result<std::string>(std::string_view folder_text)> change_folder;
  static GameFolderCommandSeams real();
};

// The picker the desktop shell installed (folder_picker), awaited on the
// calling thread; never call it on the main thread, which must answer it.
Result<std::optional<std::filesystem::path>> pick_folder_with_installed_picker(std::string_view title);

// choose_game_folder: the player picks a new game folder and the game's files
// move there.
void register_game_folder_command(Dispatcher& dispatcher,
                                  const GameFolderCommandSeams& seams = GameFolderCommandSeams::real());

}  // namespace zelvik

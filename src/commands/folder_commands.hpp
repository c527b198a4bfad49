#pragma once
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

#include "commands/dispatcher.hpp"
#include "engine/core/links/open_external.hpp"

namespace zelvik {

// The desktop and the disk as the folder and link commands reach them; tests
// pass a recording opener and a removal that fails on cue.
struct FolderCommandSeams {
  // Asked anew on every call: the shell installs its link window later.
  std::function<DesktopSeams()> desktop;
  // Removes an entry with everything inside it, never following a link.
  std::function<std::error_code(const std::filesystem::path&)> remove_tree;
  static FolderCommandSeams real();
};

// The server's downloaded content in its profile folder, in removal order.
inline constexpr std::string_view kServerContent[] = {"mods", "config", ".fabric"};

inline constexpr std::string_view kCloseGameBeforeDeleteText = "Закройте игру перед удалением файлов.";
inline constexpr std::string_view kLinkRefusedText = "Эту ссылку открыть нельзя.";

// game_folder_path, open_game_folder, open_logs, delete_server_files and
// open_link.
void register_folder_commands(Dispatcher& dispatcher,
                              const FolderCommandSeams& seams = FolderCommandSeams::real());

}  // namespace zelvik

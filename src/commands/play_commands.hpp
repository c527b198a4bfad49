#pragma once
#include <string_view>

#include "commands/dispatcher.hpp"

namespace zelvik {

// The answer to a launch or a file check while another one prepares the same
// game folder; the second changes nothing.
inline constexpr std::string_view kGameFolderBusyText =
    "Лаунчер уже готовит игру (запуск или проверка файлов) — дождитесь окончания и попробуйте снова.";

// Gives `play` and `verify_files` their bodies.
void register_play_commands(Dispatcher& dispatcher);

}  // namespace zelvik

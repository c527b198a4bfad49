#pragma once
#include <string_view>

#include "commands/dispatcher.hpp"
#include "engine/core/runtime/game_folder_claim.hpp"

namespace zelvik {

// Gives `play` and `verify_files` their bodies.
void register_play_commands(Dispatcher& dispatcher);

}  // namespace zelvik

#pragma once
#include <cstdint>
#include <functional>

#include "commands/dispatcher.hpp"
#include "engine/core/runtime/running_games.hpp"
#include "engine/online/update/update_cleanup.hpp"

namespace zelvik {

// What the settings, system and game-state commands ask of the machine and of
// the process; tests pass their own.
struct SettingsCommandSeams {
  std::function<uint64_t()> total_memory_bytes;
  UpdateNoticeSlot* notices = nullptr;
  StopGameSeams stop;
  static SettingsCommandSeams real();
};

// get_settings, set_settings, total_ram_mb, app_version, update_notice,
// cancel_launch, running_games and stop_game: short commands answered at once.
void register_settings_commands(Dispatcher& dispatcher,
                                const SettingsCommandSeams& seams = SettingsCommandSeams::real());

}  // namespace zelvik

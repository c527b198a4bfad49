#include "commands/admin_commands.hpp"
#include "commands/dispatcher.hpp"
#include "commands/feedback_commands.hpp"
#include "commands/folder_commands.hpp"
#include "commands/game_folder_command.hpp"
#include "commands/play_commands.hpp"
#include "commands/security_commands.hpp"
#include "commands/session_commands.hpp"
#include "commands/settings_commands.hpp"
#include "commands/update_commands.hpp"

namespace zelvik {

// Each command joins the dispatcher here once its body exists; until then the
// page's call is answered as for an unknown name.
void register_command_bodies(Dispatcher& dispatcher) {
  register_settings_commands(dispatcher);
  register_folder_commands(dispatcher);
  register_game_folder_command(dispatcher);
  register_play_commands(dispatcher);
  register_session_commands(dispatcher);
  register_security_commands(dispatcher);
  register_admin_commands(dispatcher);
  register_feedback_commands(dispatcher);
  register_update_commands(dispatcher);
}

}  // namespace zelvik

#include "base/app_identity.hpp"
#include "commands/admin_commands.hpp"
#include "commands/dispatcher.hpp"
#include "commands/security_commands.hpp"
#include "commands/session_commands.hpp"
#include "engine/core/runtime/process_state.hpp"

namespace zelvik {

// Each command joins the dispatcher here once its body exists; until then the
// page's call is answered as for an unknown name.
void register_command_bodies(Dispatcher& dispatcher) {
  dispatcher.set_body("app_version", [](const CommandArgs&, EventSink&) -> Result<nlohmann::ordered_json> {
    return std::string(kLauncherVersion);
  });
  dispatcher.set_body("cancel_launch", [](const CommandArgs&, EventSink&) -> Result<nlohmann::ordered_json> {
    launch_cancel_flag.store(true);
    return nullptr;
  });
  register_session_commands(dispatcher);
  register_security_commands(dispatcher);
  register_admin_commands(dispatcher);
}

}  // namespace zelvik

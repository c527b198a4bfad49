#include "base/app_identity.hpp"
#include "commands/dispatcher.hpp"
#include "commands/feedback_commands.hpp"
#include "commands/update_commands.hpp"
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
  register_feedback_commands(dispatcher);
  register_update_commands(dispatcher);
}

}  // namespace zelvik

#include "commands/update_commands.hpp"

#include <memory>

#include "engine/core/runtime/app_exit_request.hpp"
#include "engine/online/update/update_status.hpp"

namespace zelvik {

UpdateCommandSeams UpdateCommandSeams::real() {
  return {.check = UpdateCheckSeams::real(), .install = InstallUpdateSeams::real(), .request_exit = request_app_exit};
}

void register_update_commands(Dispatcher& dispatcher, UpdateCommandSeams seams) {
  auto shared = std::make_shared<const UpdateCommandSeams>(std::move(seams));
  dispatcher.set_body("update_check", [shared](const CommandArgs&, EventSink&) -> Result<nlohmann::ordered_json> {
    return update_status_json(check_for_update(shared->check));
  });
  dispatcher.set_body(
      "update_install", [shared](const CommandArgs&, EventSink& app) -> Result<nlohmann::ordered_json> {
        // The application ends only once the page has been answered: its end
        // would otherwise race the answer on its way to the main thread.
        const auto exit_after_answer = [shared](int code) {
          after_this_answer([shared, code] {
            if (shared->request_exit) shared->request_exit(code);
          });
        };
        if (auto installed = install_update(app, exit_after_answer, shared->install); !installed) {
          return fail(std::move(installed.error()));
        }
        return nullptr;
      });
}

}  // namespace zelvik

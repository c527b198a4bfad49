/*
 * Connects two command names to play and verify_files, whose text or error becomes the page's
 * answer.
 */
#include "commands/play_commands.hpp"

#include "commands/play_command.hpp"
#include "commands/verify_files_command.hpp"

namespace zelvik {

void register_play_commands(Dispatcher& dispatcher) {
  dispatcher.set_body(
      "play", [](const CommandArgs&, EventSink& app) -> Result<nlohmann::ordered_json> { return play(app); });
  dispatcher.set_body("verify_files",
                      [](const CommandArgs& args, EventSink& app) -> Result<nlohmann::ordered_json> {
                        // The first argument is mods_only: true leaves out the game install check.
                        return verify_files(app, args.at(0).get<bool>());
                      });
}

}  // namespace zelvik

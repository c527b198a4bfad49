#include "app/setup.hpp"

#include "app/main_window.hpp"
#include "app/panic_hook.hpp"
#include "base/app_identity.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/runtime/app_exit_request.hpp"
#include "engine/core/runtime/event_relay.hpp"
#include "engine/core/runtime/game_holds.hpp"
#include "engine/online/discord/presence_loop.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/shell.hpp"

namespace zelvik {

void setup_app(Shell& shell) {
  install_panic_hook(kLauncherVersion);
  build_tray(shell);
  fit_main_window(shell);
  hook_main_window(shell);
  // An installed update ends this launcher from a worker once the new one runs.
  install_app_exit_request([&shell](int code) { run_on_main([&shell, code] { shell.request_exit(code); }); });
  start_presence();
  // Games an earlier launcher left running in the game folder: their end
  // reaches the page as this launcher's own would. Kept to the process's
  // end (its threads wait for games that may outlive it).
  static auto* const earlier_games = new OtherLaunchersGamesWatch(game_dir(), app_events());
  (void)earlier_games;
  if (auto* window = shell.main_window()) gtk_window_set_title(window, shell.context().product_title.c_str());
}

void on_second_instance(Shell& shell) { show_main_window(shell); }

}  // namespace zelvik

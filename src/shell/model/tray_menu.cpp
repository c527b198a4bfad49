#include "shell/model/tray_menu.hpp"

#include <utility>

#include "engine/core/runtime/process_state.hpp"

namespace zelvik {
namespace {

void exit_after_tray_quit(const TrayMenuActions& actions) {
  actions.later(kTrayQuitDelay, [request_exit = actions.request_exit, asked = actions.exit_asked] {
    // Several quits may be pending: the first asks for the exit.
    if (std::exchange(*asked, true)) return;
    quitting_flag.store(true);
    request_exit(0);
  });
}

}  // namespace

void on_tray_menu_event(std::string_view id, const TrayMenuActions& actions) {
  if (id == kTrayOpenId) {
    actions.show_main_window();
  } else if (id == kTrayQuitId) {
    if (*actions.exit_asked) return;
    // The player has asked to quit: a launch under way stops now, so that no
    // game starts in the page's moment before the exit (the window keeps its
    // state until then).
    launch_cancel_flag.store(true);
    if (actions.events) actions.events->emit(kTrayExitEvent, "null");
    exit_after_tray_quit(actions);
  }
}

}  // namespace zelvik

#include "shell/model/tray_menu.hpp"

#include "engine/core/runtime/process_state.hpp"

namespace zelvik {
namespace {

void exit_after_tray_quit(const TrayMenuActions& actions) {
  actions.later(kTrayQuitDelay, [request_exit = actions.request_exit] {
    // Several quits may be pending, or the window may have closed meanwhile: one exit.
    if (!quitting_flag.exchange(true)) request_exit(0);
  });
}

}  // namespace

void on_tray_menu_event(std::string_view id, const TrayMenuActions& actions) {
  if (id == kTrayOpenId) {
    actions.show_main_window();
  } else if (id == kTrayQuitId) {
    if (quitting_flag.load()) return;
    if (actions.events) actions.events->emit(kTrayExitEvent, "null");
    exit_after_tray_quit(actions);
  }
}

}  // namespace zelvik

#include "app/setup.hpp"

#include "engine/core/process_state.hpp"
#include "shell/shell.hpp"

namespace zelvik {

void setup_app(Shell& shell) {
  // The panic record, the tray icon, fitting the window to the work area and
  // following minimising and display changes join this step, in that order,
  // ahead of the title.
  if (auto* window = shell.main_window()) gtk_window_set_title(window, shell.context().product_title.c_str());
}

void on_second_instance(Shell& shell) {
  if (quitting_flag.load()) return;
  shell.present_main_window();
  shell.events().emit("window-visibility", "true");
}

}  // namespace zelvik

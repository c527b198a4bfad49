#include "app/setup.hpp"

#include "app/main_window.hpp"
#include "app/panic_record.hpp"
#include "base/app_identity.hpp"
#include "shell/gtk/shell.hpp"

namespace zelvik {

void setup_app(Shell& shell) {
  install_panic_hook(kLauncherVersion);
  build_tray(shell);
  fit_main_window(shell);
  hook_main_window(shell);
  // The presence task joins this step, ahead of the title, once it exists.
  if (auto* window = shell.main_window()) gtk_window_set_title(window, shell.context().product_title.c_str());
}

void on_second_instance(Shell& shell) { show_main_window(shell); }

}  // namespace zelvik

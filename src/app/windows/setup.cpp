/*
 * Wires the running program to its main window in one pass. The panic hook goes in first, so a
 * failure in a later step is already recorded. A second start only shows the existing window
 * again.
 */
#include "app/windows/setup.hpp"

#include "app/panic_hook.hpp"
#include "app/windows/main_window.hpp"
#include "base/app_identity.hpp"
#include "engine/core/runtime/app_exit_request.hpp"
#include "engine/online/discord/presence_loop.hpp"
#include "platform/windows/wide_text.hpp"
#include "shell/win32/main_thread.hpp"
#include "shell/win32/win32_shell.hpp"

namespace zelvik {

void setup_app(Win32Shell& shell, const TrayIcon::Seams& tray) {
  install_panic_hook(kLauncherVersion);
  build_tray(shell, tray);
  fit_main_window(shell);
  hook_main_window(shell);
  // An installed update ends this launcher from a worker once the new one runs.
  install_app_exit_request([&shell](int code) { run_on_main([&shell, code] { shell.request_exit(code); }); });
  install_folder_picker(shell);
  start_presence();
  // Without a main window the title step is skipped; SetWindowTextW takes UTF-16, hence the
  // widening.
  if (HWND window = shell.main_window()) {
    SetWindowTextW(window, platform::windows::widen(shell.context().product_title).c_str());
  }
}

void on_second_instance(Win32Shell& shell) { show_main_window(shell); }

}  // namespace zelvik

#pragma once
#include <atomic>

#include "shell/model/display_changes.hpp"

namespace zelvik {

class Shell;

// The shell, once the setup step has hooked the window "main"; filled once,
// emptied by release_main_window when the shell goes. Until then, and
// after, the display work does nothing.
extern std::atomic<Shell*> app_handle_cell;

// The process's display-change tracker of the window "main".
DisplayChanges& display_changes();

// The visibility operations on the shell's window "main"; main thread.
void show_main_window(Shell& shell);
void hide_main_window(Shell& shell);
void show_main_window_if_hidden(Shell& shell);

// Shrinks the window "main" to the work area of its monitor (less a margin)
// and centres it there, when it does not fit; a window that fits stays as is.
void fit_main_window(Shell& shell);

// Fills app_handle_cell and follows the window's minimising and the display
// changes; the lower layers' window requests reach the shell from then on.
void hook_main_window(Shell& shell);

// The tray icon; tray_present_flag follows whether a tray host shows it.
void build_tray(Shell& shell);

// The shell is about to go: the engine's requests for the window, the folder
// picker and the application's exit do nothing from now on, so work that is
// still running never reaches the shell that is gone.
void release_main_window();

}  // namespace zelvik

#pragma once
#include <atomic>

#include "shell/model/display_changes.hpp"
#include "shell/win32/tray_icon.hpp"

namespace zelvik {

class Win32Shell;

// The shell, once the setup step has hooked the window "main"; filled once,
// emptied by release_main_window when the shell goes. Until then, and
// after, the display work does nothing.
extern std::atomic<Win32Shell*> app_handle_cell;

// The process's display-change tracker of the window "main".
DisplayChanges& display_changes();

// The visibility operations on the shell's window "main"; main thread.
void show_main_window(Win32Shell& shell);
void hide_main_window(Win32Shell& shell);
void show_main_window_if_hidden(Win32Shell& shell);

// Shrinks the window "main" to the work area of its monitor (less a margin)
// and centres it there, when it does not fit; a window that fits stays as is.
void fit_main_window(Win32Shell& shell);

// Fills app_handle_cell and subclasses the window: the web view follows its
// minimising and hiding, and the display changes refit it; the lower layers'
// window requests reach the shell from then on.
void hook_main_window(Win32Shell& shell);

// The tray icon; tray_present_flag is set when the notification area took it.
void build_tray(Win32Shell& shell, const TrayIcon::Seams& seams = TrayIcon::Seams::real());

// The folder picker of choose_game_folder, modal to the window "main".
void install_folder_picker(Win32Shell& shell);

// The shell is about to go: the engine's requests for the window, the folder
// picker and the application's exit do nothing from now on.
void release_main_window();

}  // namespace zelvik

#pragma once
#include "shell/win32/tray_icon.hpp"

namespace zelvik {

class Win32Shell;

// The setup step, once the window "main" exists: the panic record, the tray,
// the fit to the monitor (the tray's notification area through `tray`), the window's subclass, the exit request of an
// installed update, the folder picker, Discord presence and the title.
void setup_app(Win32Shell& shell, const TrayIcon::Seams& tray = TrayIcon::Seams::real());

// A second start handed over: the window "main" comes back; main thread.
void on_second_instance(Win32Shell& shell);

}  // namespace zelvik

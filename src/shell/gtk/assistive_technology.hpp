#pragma once
#include <gio/gio.h>

namespace zelvik {

// True when an assistive technology (a screen reader, or the desktop's own
// accessibility switch) has asked the accessibility bus reached through
// `session` for applications' accessibility trees. Asks without starting that
// bus: when it is not running, nothing is listening.
bool assistive_technology_active(GDBusConnection* session);

// Before gtk_init: GTK loads its accessibility bridge (which starts the
// accessibility bus and registers the window on it) only when an assistive
// technology is active on the session bus.
void load_accessibility_bridge_only_when_needed();

}  // namespace zelvik

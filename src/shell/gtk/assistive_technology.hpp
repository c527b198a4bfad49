#pragma once

namespace zelvik {

// True when an assistive technology (a screen reader, or the desktop's own
// accessibility switch) has asked the session's accessibility bus for
// applications' accessibility trees. Asks that bus without starting it: when
// it is not running, nothing is listening.
bool assistive_technology_active();

// Before gtk_init: GTK loads its accessibility bridge (which starts the
// accessibility bus and registers the window on it) only when an assistive
// technology is active.
void load_accessibility_bridge_only_when_needed();

}  // namespace zelvik

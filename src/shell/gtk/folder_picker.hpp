#pragma once
#include <gtk/gtk.h>

#include <functional>

namespace zelvik {

// Installs the system's folder picker (folder_picker): a GtkFileChooserNative
// for one folder, which goes through the desktop portal when there is one.
// Opened on the main thread with no starting folder and no filters, modal to
// the window `owner` gives at that moment (none when it gives null); the
// answer comes once, from the main thread.
void install_folder_picker(std::function<GtkWindow*()> owner);

}  // namespace zelvik

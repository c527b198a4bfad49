#pragma once

namespace zelvik {

// Installs the system's folder picker (folder_picker): a GtkFileChooserNative
// for one folder, which goes through the desktop portal when there is one.
// Opened on the main thread with no starting folder, no filters and no owner
// window; the answer comes once, from the main thread.
void install_folder_picker();

}  // namespace zelvik

/*
 * Defines the flags and slots that the header declares extern: flags start false, the file-check
 * count at zero, and each slot stays empty until something sets it.
 */
#include "engine/core/runtime/process_state.hpp"

namespace zelvik {

std::atomic<bool> quitting_flag{false};
std::atomic<bool> launch_cancel_flag{false};
std::atomic<int64_t> verify_in_progress{0};
std::atomic<bool> tray_present_flag{false};
std::atomic<bool> automation_flag{false};
QuickPlaySlot quick_play_target;
GuardedSlot<std::filesystem::path> picked_game_folder;
GuardedSlot<MainWindowRequests> main_window_requests;
GuardedSlot<AppExitFn> app_exit_requester;
GuardedSlot<ExternalWindowFn> external_window_opener;
GuardedSlot<FolderPickerFn> folder_picker;

}  // namespace zelvik

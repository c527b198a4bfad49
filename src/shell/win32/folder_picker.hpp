#pragma once
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.hpp"

namespace zelvik {

// The system's folder picker: an IFileOpenDialog that picks one folder of the
// file system, titled, with no starting folder and no filters, modal to
// `owner` (none when null). Runs on the calling thread, which must be the one
// that owns `owner` (the main thread), until the player answers: the folder
// the player accepted, nothing when the picker was closed or cancelled, or
// why no picker could open.
Result<std::optional<std::filesystem::path>> pick_folder_modal(HWND owner, std::string_view title);

}  // namespace zelvik

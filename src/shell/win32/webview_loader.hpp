#pragma once
#include <windows.h>

#include <filesystem>
#include <span>

#include "engine/core/fs/atomic_write.hpp"

namespace zelvik {

// Microsoft's x64 WebView2Loader.dll as this program carries it.
std::span<const unsigned char> webview_loader_image();

// bin\WebView2Loader.dll in `data_folder`.
std::filesystem::path webview_loader_copy(const std::filesystem::path& data_folder);

// The loaded loader, or no module and the system's error of its load.
struct LoadedWebViewLoader {
  HMODULE module = nullptr;
  DWORD error = ERROR_SUCCESS;
};

// The start-up's loader step: makes the copy in the data folder hold exactly
// `image` (refresh_file_copy: compared by SHA-256, rewritten through
// "WebView2Loader.{pid}.tmp" and a replacing rename), then loads it by its
// full path. Every failure is ignored; the module, or null with what the
// load said. It is never freed: the web view layer finds it by name.
LoadedWebViewLoader ensure_webview_loader(const std::filesystem::path& data_folder,
                                          std::span<const unsigned char> image = webview_loader_image(),
                                          const RenameFn& rename = real_rename);

}  // namespace zelvik

/*
 * Carries a DLL inside the program's own read-only data, writes it out under the data folder and
 * loads it from there, since LoadLibraryW takes a file and not a block of memory.
 */
#include "shell/win32/webview_loader.hpp"

#include "shell/model/file_copy.hpp"

// The loader library, copied into the program as it is (the build names the
// file: ZELVIK_WEBVIEW2_LOADER).
asm(".section .rdata,\"dr\"\n"
    ".balign 16\n"
    "zelvik_webview_loader_image:\n"
    ".incbin \"" ZELVIK_WEBVIEW2_LOADER "\"\n"
    "zelvik_webview_loader_image_end:\n"
    ".text\n");
// Arrays, so that each name stands for its label's address; a pointer declaration would read the
// library's first bytes as an address.
extern "C" const unsigned char zelvik_webview_loader_image[];
extern "C" const unsigned char zelvik_webview_loader_image_end[];

namespace zelvik {

std::span<const unsigned char> webview_loader_image() {
  return {zelvik_webview_loader_image, zelvik_webview_loader_image_end};
}

std::filesystem::path webview_loader_copy(const std::filesystem::path& data_folder) {
  return data_folder / "bin" / "WebView2Loader.dll";
}

LoadedWebViewLoader ensure_webview_loader(const std::filesystem::path& data_folder,
                                          std::span<const unsigned char> image, const RenameFn& rename) {
  const auto copy = webview_loader_copy(data_folder);
  refresh_file_copy(copy, image, rename);
  LoadedWebViewLoader loaded;
  loaded.module = LoadLibraryW(copy.wstring().c_str());
  // Read straight after the failed load, before another call replaces the thread's last error.
  if (!loaded.module) loaded.error = GetLastError();
  return loaded;
}

}  // namespace zelvik

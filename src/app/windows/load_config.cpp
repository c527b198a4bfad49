// The program's load configuration: the system resolves its imports from
// System32 alone. Without it the program's own folder is searched first, and
// the imports that are not known DLLs of the system (dwmapi, dbghelp,
// crypt32, bcrypt, ...) would load from a file of that name beside the
// program (a player's Downloads folder holds whatever a page put there).
// The linker points the image's load-config directory at this symbol.
#include <windows.h>

#include <cstddef>

namespace {

// MinGW's header still calls the field Reserved1; Windows 10 reads it as
// DependentLoadFlags, the flags of LoadLibraryEx for the static imports.
constexpr IMAGE_LOAD_CONFIG_DIRECTORY64 load_config() {
  IMAGE_LOAD_CONFIG_DIRECTORY64 config{};
  config.Size = sizeof config;
  config.Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32;
  return config;
}
// Where the PE format puts DependentLoadFlags in a 64-bit image.
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64, Reserved1) == 78);

}  // namespace

extern "C" {
extern const IMAGE_LOAD_CONFIG_DIRECTORY64 _load_config_used;
const IMAGE_LOAD_CONFIG_DIRECTORY64 _load_config_used = load_config();
}

# The Windows build: x86_64 Windows with Debian's MinGW-w64 (POSIX threads),
# its tests run under Wine. The libraries come from scripts/windows-deps,
# which builds them once per machine; its folder is found here by running it.
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# The folder the script named is asked for again at every configure (a
# changed script or source version names another one), also one a build
# folder kept from before this rule (a key folder of the script's default
# cache); a folder given on the command line is kept.
include("${CMAKE_CURRENT_LIST_DIR}/folder-from-script.cmake")
if(NOT ZELVIK_WINDOWS_DEPS OR ZELVIK_WINDOWS_DEPS_FROM_SCRIPT OR
   ZELVIK_WINDOWS_DEPS MATCHES "/zelvik-launcher/windows-deps/[0-9a-f]+$")
  zelvik_folder_from_script(ZELVIK_WINDOWS_DEPS windows-deps "The cross-built libraries" FORCE)
  set(ZELVIK_WINDOWS_DEPS_FROM_SCRIPT ON CACHE INTERNAL "")
  unset(GTest_DIR CACHE)
endif()
# try_compile projects see the cache folder through the environment.
set(ENV{ZELVIK_WINDOWS_DEPS} "${ZELVIK_WINDOWS_DEPS}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZELVIK_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${ZELVIK_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs are linked whole (the C++ runtime and winpthreads inside), so Wine
# runs them without a DLL search path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The Check build type's flags from the first configure on (a custom type's
# flags are otherwise made empty by project()): at -O0 MinGW's GCC 12 emits
# std::type_info::operator== out of line and the static link then finds it
# twice. No debug information: Wine shows no line numbers anyway.
set(CMAKE_CXX_FLAGS_CHECK_INIT "-O1 -DNDEBUG")

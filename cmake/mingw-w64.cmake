# The Windows build: x86_64 Windows with Debian's MinGW-w64 (POSIX threads),
# its tests run under Wine. The libraries come from scripts/windows-deps,
# which builds them once per machine; its folder is found here by running it.
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Run again whenever the script is not the one that gave the folder (its key,
# and so the folder, changes with it); try_compile projects take the folder
# as it is.
file(SHA256 "${CMAKE_CURRENT_LIST_DIR}/../scripts/windows-deps" deps_script)
get_property(try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT ZELVIK_WINDOWS_DEPS OR (NOT try_compile AND NOT deps_script STREQUAL "${ZELVIK_WINDOWS_DEPS_SCRIPT}"))
  execute_process(COMMAND "${CMAKE_CURRENT_LIST_DIR}/../scripts/windows-deps"
    OUTPUT_VARIABLE deps_output RESULT_VARIABLE deps_status OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT deps_status EQUAL 0)
    message(FATAL_ERROR "scripts/windows-deps failed")
  endif()
  string(REGEX REPLACE ".*\n" "" deps_output "${deps_output}")
  set(ZELVIK_WINDOWS_DEPS "${deps_output}" CACHE PATH "The cross-built libraries (scripts/windows-deps)" FORCE)
  unset(GTest_DIR CACHE)
endif()
set(ZELVIK_WINDOWS_DEPS_SCRIPT "${deps_script}" CACHE INTERNAL "The scripts/windows-deps that made ZELVIK_WINDOWS_DEPS")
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

# The Windows build (cmake/mingw-w64.cmake): the engine's layers and their
# tests, which run under Wine in a prefix of the build's own. No shell: the
# WebView2 SDK is not to be had here.
set(ZELVIK_WINEPREFIX "${CMAKE_BINARY_DIR}/wine")
set(CMAKE_CROSSCOMPILING_EMULATOR env "WINEPREFIX=${ZELVIK_WINEPREFIX}" WINEDEBUG=-all
  "${CMAKE_SOURCE_DIR}/scripts/wine-run")
# A new prefix is made once, before any test starts Wine (several at once
# would each try to make it).
if(NOT EXISTS "${ZELVIK_WINEPREFIX}/system.reg")
  message(STATUS "Making the Wine prefix ${ZELVIK_WINEPREFIX}")
  execute_process(COMMAND env "WINEPREFIX=${ZELVIK_WINEPREFIX}" WINEDEBUG=-all
    /usr/lib/wine/wine64 wineboot --init OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND env "WINEPREFIX=${ZELVIK_WINEPREFIX}" /usr/lib/wine/wineserver --wait)
endif()
# Real windows, dialogs and messages without an X server: Wine's null
# graphics driver (no screen; windows, their messages and the dialogs work).
file(STRINGS "${ZELVIK_WINEPREFIX}/user.reg" null_driver REGEX "^\"Graphics\"=\"null\"$")
if(NOT null_driver)
  execute_process(COMMAND env "WINEPREFIX=${ZELVIK_WINEPREFIX}" WINEDEBUG=-all /usr/lib/wine/wine64
    reg add "HKCU\\Software\\Wine\\Drivers" /v Graphics /d null /f OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND env "WINEPREFIX=${ZELVIK_WINEPREFIX}" /usr/lib/wine/wineserver --wait)
endif()
# g++ 12 at -O1 warns of out-of-bounds copies where a std::string is copied
# or moved out of a function (known false alarms of its -Warray-bounds and
# -Wstringop-overread and -Wstringop-overflow).
add_compile_options(-Wno-array-bounds -Wno-stringop-overread -Wno-stringop-overflow)
# Unicode (wide) Windows calls; no min/max macros; Windows 10 and later.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)

# The program file's resources and the release file (cmake/windows-release.cmake).
include("${CMAKE_CURRENT_LIST_DIR}/windows-release.cmake")

# The Windows build (cmake/mingw-w64.cmake): the engine's layers, the Win32
# shell and the program, and their tests, which run under Wine in a prefix of
# the build's own.
set(ZELVIK_WINEPREFIX "${CMAKE_BINARY_DIR}/wine")
set(CMAKE_CROSSCOMPILING_EMULATOR env "WINEPREFIX=${ZELVIK_WINEPREFIX}" WINEDEBUG=-all
  "${CMAKE_SOURCE_DIR}/scripts/wine-run")
# The X server of the pass (tests/windows.cmake starts it with the Wine server),
# for the test programs that make windows; the others see no display, as
# before: nothing they start (a browser, Explorer) opens a window anywhere.
set(ZELVIK_WINE_DISPLAY_FILE "${CMAKE_BINARY_DIR}/wine-display")
set(ZELVIK_WINDOWED_EMULATOR env "WINEPREFIX=${ZELVIK_WINEPREFIX}" WINEDEBUG=-all
  "ZELVIK_WINE_DISPLAY_FILE=${ZELVIK_WINE_DISPLAY_FILE}" "${CMAKE_SOURCE_DIR}/scripts/wine-run")
# A new prefix is made once, before any test starts Wine (several at once
# would each try to make it).
if(NOT EXISTS "${ZELVIK_WINEPREFIX}/system.reg")
  message(STATUS "Making the Wine prefix ${ZELVIK_WINEPREFIX}")
  execute_process(COMMAND env "WINEPREFIX=${ZELVIK_WINEPREFIX}" WINEDEBUG=-all
    /usr/lib/wine/wine64 wineboot --init OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND env "WINEPREFIX=${ZELVIK_WINEPREFIX}" /usr/lib/wine/wineserver --wait)
endif()
# The Russian Windows of the suite WindowsInRussianLocale is a Wine under
# LC_ALL=ru_RU.UTF-8 (WindowsInJapaneseLocale: ja_JP.UTF-8). Wine spells file
# names on the Linux side in that locale's character set: without the locale
# the C library falls back to ASCII, and a Cyrillic or emoji name cannot be
# made at all. The locales are built here from Debian's sources (the locales
# package) when the machine has not generated them (tests/windows.cmake
# passes LOCPATH).
set(ZELVIK_WINE_LOCALES "${CMAKE_BINARY_DIR}/locales")
foreach(wine_locale ru_RU ja_JP)
  if(NOT EXISTS "${ZELVIK_WINE_LOCALES}/${wine_locale}.UTF-8/LC_CTYPE")
    file(MAKE_DIRECTORY "${ZELVIK_WINE_LOCALES}")
    execute_process(COMMAND localedef -i ${wine_locale} -f UTF-8 "${ZELVIK_WINE_LOCALES}/${wine_locale}.UTF-8"
      RESULT_VARIABLE locale_status OUTPUT_QUIET ERROR_QUIET)
    if(NOT EXISTS "${ZELVIK_WINE_LOCALES}/${wine_locale}.UTF-8/LC_CTYPE")
      message(WARNING "localedef could not build ${wine_locale}.UTF-8 (${locale_status}): its locale's tests will fail")
    endif()
  endif()
endforeach()
# g++ 12 at -O1 warns of out-of-bounds copies where a std::string is copied
# or moved out of a function (known false alarms of its -Warray-bounds and
# -Wstringop-overread and -Wstringop-overflow).
add_compile_options(-Wno-array-bounds -Wno-stringop-overread -Wno-stringop-overflow)
# Unicode (wide) Windows calls; no min/max macros; Windows 10 and later.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)
# Every <filesystem> of this build is narrow-path-guard/filesystem: a path
# made from a narrow string (read in the ANSI code page) does not compile.
include_directories(BEFORE SYSTEM "${CMAKE_CURRENT_LIST_DIR}/narrow-path-guard")

# The programs' imports from System32 alone (cmake/load-config.cmake).
include("${CMAKE_CURRENT_LIST_DIR}/load-config.cmake")
# The program file's resources and the release file (cmake/windows-release.cmake).
include("${CMAKE_CURRENT_LIST_DIR}/windows-release.cmake")

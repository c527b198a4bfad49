# The Windows shell: the window "main" and its WebView2 web view, and the
# players' program zelvik-launcher.exe (a GUI program: wWinMain, no console).
zelvik_layer(zelvik_shell_win32 DIRS shell/win32 DEPS zelvik_shell_model WebView2::SDK dwmapi shlwapi)
# The window's subclass (comctl32).
target_link_libraries(zelvik_shell_win32 PUBLIC comctl32)
# The loader library is copied into the program (webview_loader.cpp).
target_compile_definitions(zelvik_shell_win32 PRIVATE ZELVIK_WEBVIEW2_LOADER="${ZELVIK_WEBVIEW2_LOADER}")
set_source_files_properties("${CMAKE_CURRENT_SOURCE_DIR}/shell/win32/webview_loader.cpp"
  PROPERTIES OBJECT_DEPENDS "${ZELVIK_WEBVIEW2_LOADER}")

# The Windows program's start-up: its own parts (app/windows/) and the crash
# record it shares with the Linux program; the tests link them too.
file(GLOB app_windows_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/app/windows/*.cpp")
list(REMOVE_ITEM app_windows_sources "${CMAKE_CURRENT_SOURCE_DIR}/app/windows/main.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/app/windows/load_config.cpp")
add_library(zelvik_app_windows STATIC app/panic_record.cpp ${app_windows_sources})
target_link_libraries(zelvik_app_windows PUBLIC zelvik_shell_win32)

# Each program imports from System32 alone: its load configuration says so to
# the system (it goes into the program itself, as nothing refers to it: from a
# library the linker would leave it out; a build-machine tool points the
# image's directory at it), and the imports that are not known DLLs load late
# (cmake/delay-imports.cmake), after the start limited the search.
set(set_load_config "${CMAKE_BINARY_DIR}/host/set_load_config")
add_custom_command(
  OUTPUT "${set_load_config}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/host"
  COMMAND c++ -std=c++23 -O1 "${PROJECT_SOURCE_DIR}/tools/set_load_config.cpp" -o "${set_load_config}"
  DEPENDS "${PROJECT_SOURCE_DIR}/tools/set_load_config.cpp"
  COMMENT "Building set_load_config for the build machine"
  VERBATIM)
add_custom_target(zelvik_set_load_config DEPENDS "${set_load_config}")
include("${PROJECT_SOURCE_DIR}/cmake/delay-imports.cmake")
function(zelvik_load_config target)
  zelvik_delay_imports(${target})
  target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src/app/windows/load_config.cpp")
  add_dependencies(${target} zelvik_set_load_config)
  add_custom_command(TARGET ${target} POST_BUILD COMMAND "${set_load_config}" "$<TARGET_FILE:${target}>" VERBATIM)
endfunction()

add_executable(zelvik-launcher WIN32 app/windows/main.cpp)
zelvik_load_config(zelvik-launcher)
# The version resource, the manifest and the icon (cmake/windows-release.cmake).
zelvik_windows_resources(zelvik-launcher)
target_link_libraries(zelvik-launcher PRIVATE zelvik_app_windows)
target_link_options(zelvik-launcher PRIVATE -municode)
# The SDK's licence ships beside the program.
add_custom_command(TARGET zelvik-launcher POST_BUILD
  COMMAND "${CMAKE_COMMAND}" -E make_directory "$<TARGET_FILE_DIR:zelvik-launcher>/licenses"
  COMMAND "${CMAKE_COMMAND}" -E copy "${ZELVIK_WEBVIEW2_LICENSE}"
          "$<TARGET_FILE_DIR:zelvik-launcher>/licenses/WebView2-LICENSE.txt"
  VERBATIM)
# The file players download, with the licences beside it.
zelvik_windows_release(zelvik-launcher "WebView2-loader|${ZELVIK_WEBVIEW2_LICENSE}")

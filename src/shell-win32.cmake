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

add_executable(zelvik-launcher WIN32 app/windows/main.cpp)
# Imports from System32 alone (cmake/load-config.cmake), as the tests' copy does.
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

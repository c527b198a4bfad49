# The Windows shell: the window "main" and its WebView2 web view, and the
# players' program zelvik-launcher.exe (a GUI program: wWinMain, no console).
zelvik_layer(zelvik_shell_win32 DIRS shell/win32 DEPS zelvik_shell_model WebView2::SDK dwmapi shlwapi)
# The loader library is copied into the program (webview_loader.cpp).
target_compile_definitions(zelvik_shell_win32 PRIVATE ZELVIK_WEBVIEW2_LOADER="${ZELVIK_WEBVIEW2_LOADER}")
set_source_files_properties("${CMAKE_CURRENT_SOURCE_DIR}/shell/win32/webview_loader.cpp"
  PROPERTIES OBJECT_DEPENDS "${ZELVIK_WEBVIEW2_LOADER}")

file(GLOB program_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/app/windows/*.cpp")
# The version resource (the project's version) and the manifest.
enable_language(RC)
set(ZELVIK_PROGRAM_MANIFEST "${CMAKE_CURRENT_SOURCE_DIR}/app/windows/zelvik-launcher.manifest")
configure_file("${CMAKE_CURRENT_SOURCE_DIR}/app/windows/zelvik-launcher.rc.in"
  "${CMAKE_BINARY_DIR}/generated/zelvik-launcher.rc" @ONLY)
add_executable(zelvik-launcher WIN32 ${program_sources} "${CMAKE_BINARY_DIR}/generated/zelvik-launcher.rc")
set_source_files_properties("${CMAKE_BINARY_DIR}/generated/zelvik-launcher.rc"
  PROPERTIES OBJECT_DEPENDS "${ZELVIK_PROGRAM_MANIFEST}")
target_link_libraries(zelvik-launcher PRIVATE zelvik_shell_win32)
target_link_options(zelvik-launcher PRIVATE -municode)
# The SDK's licence ships beside the program.
add_custom_command(TARGET zelvik-launcher POST_BUILD
  COMMAND "${CMAKE_COMMAND}" -E make_directory "$<TARGET_FILE_DIR:zelvik-launcher>/licenses"
  COMMAND "${CMAKE_COMMAND}" -E copy "${ZELVIK_WEBVIEW2_LICENSE}"
          "$<TARGET_FILE_DIR:zelvik-launcher>/licenses/WebView2-LICENSE.txt"
  VERBATIM)

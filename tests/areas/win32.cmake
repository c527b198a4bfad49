# The Windows shell's tests link the shell and the program's start-up parts
# (the stand-in takes the place of the WebView2 runtime only).
target_link_libraries(test_win32 PRIVATE zelvik_shell_win32 zelvik_app_windows version)
# The release file players download, checked as Windows reads it.
add_dependencies(test_win32 windows_release)
target_compile_definitions(test_win32 PRIVATE ZELVIK_RELEASE_FILE="${ZELVIK_HOST_ROOT}${ZELVIK_RELEASE_FILE}"
  ZELVIK_WEBVIEW2_LOADER="${ZELVIK_HOST_ROOT}${ZELVIK_WEBVIEW2_LOADER}")

# The Windows shell's tests link the shell itself.
target_link_libraries(test_win32 PRIVATE zelvik_shell_win32 zelvik_app_windows version)
# The release file players download, checked as Windows reads it. Until the
# players' program is built here, the test program carries the same
# resources and static link and checks its own file.
zelvik_windows_resources(test_win32)
target_compile_definitions(test_win32 PRIVATE ZELVIK_RELEASE_FILE="${ZELVIK_HOST_ROOT}$<TARGET_FILE:test_win32>")

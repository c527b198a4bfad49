if(WIN32)
  # The release file players download, checked as Windows reads it. Until the
  # players' program is built here, the test program carries the same
  # resources and static link and checks its own file.
  zelvik_windows_resources(test_shell)
  target_link_libraries(test_shell PRIVATE zelvik_shell_win32 version)
  target_compile_definitions(test_shell PRIVATE ZELVIK_RELEASE_FILE="${ZELVIK_HOST_ROOT}$<TARGET_FILE:test_shell>")
  return()
endif()
target_link_libraries(test_shell PRIVATE zelvik_app)
target_compile_definitions(test_shell PRIVATE ZELVIK_PAGE_DIST="${CMAKE_BINARY_DIR}/ui-dist")
# The program players run and the tests' program, started as they are.
add_dependencies(test_shell zelvik-launcher zelvik-launcher-automation)
target_compile_definitions(test_shell PRIVATE ZELVIK_LAUNCHER_PATH="$<TARGET_FILE:zelvik-launcher>"
  ZELVIK_AUTOMATION_LAUNCHER_PATH="$<TARGET_FILE:zelvik-launcher-automation>")

target_link_libraries(test_shell PRIVATE zelvik_app)
target_compile_definitions(test_shell PRIVATE ZELVIK_PAGE_DIST="${CMAKE_BINARY_DIR}/ui-dist")
# The program players run and the tests' program, started as they are.
add_dependencies(test_shell zelvik-launcher zelvik-launcher-automation)
target_compile_definitions(test_shell PRIVATE ZELVIK_LAUNCHER_PATH="$<TARGET_FILE:zelvik-launcher>"
  ZELVIK_AUTOMATION_LAUNCHER_PATH="$<TARGET_FILE:zelvik-launcher-automation>")

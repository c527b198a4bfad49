target_link_libraries(test_shell PRIVATE zelvik_app)
target_compile_definitions(test_shell PRIVATE ZELVIK_PAGE_DIST="${CMAKE_BINARY_DIR}/ui-dist")

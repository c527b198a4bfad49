# The Windows shell's tests link the shell and the program's start-up parts
# (the stand-in takes the place of the WebView2 runtime only).
target_link_libraries(test_win32 PRIVATE zelvik_shell_win32 zelvik_app_windows version)
# The release file players download, checked as Windows reads it.
add_dependencies(test_win32 windows_release)
target_compile_definitions(test_win32 PRIVATE ZELVIK_RELEASE_FILE="${ZELVIK_HOST_ROOT}${ZELVIK_RELEASE_FILE}"
  ZELVIK_WEBVIEW2_LOADER="${ZELVIK_HOST_ROOT}${ZELVIK_WEBVIEW2_LOADER}")

# The tests' copy of the Windows program: the program's own start built with
# the test session (app/windows/automation/automation_session.cc), whose web
# view is the stand-in and whose page a test plays over a control channel;
# never the players' file (that one is src/zelvik-launcher.exe).
add_executable(zelvik-launcher-automation WIN32 "${PROJECT_SOURCE_DIR}/src/app/windows/main.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/app/windows/automation/automation_session.cc")
zelvik_windows_resources(zelvik-launcher-automation)
zelvik_load_config(zelvik-launcher-automation)
target_compile_definitions(zelvik-launcher-automation PRIVATE ZELVIK_AUTOMATION)
target_link_libraries(zelvik-launcher-automation PRIVATE zelvik_app_windows zelvik_test_support)
target_link_options(zelvik-launcher-automation PRIVATE -municode)
set_target_properties(zelvik-launcher-automation PROPERTIES
  OUTPUT_NAME zelvik-launcher RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/automation")
add_dependencies(test_win32 zelvik-launcher-automation)
target_compile_definitions(test_win32 PRIVATE
  ZELVIK_AUTOMATION_LAUNCHER="${ZELVIK_HOST_ROOT}$<TARGET_FILE:zelvik-launcher-automation>"
  ZELVIK_UPDATE_PUBLIC_KEY="${ZELVIK_UPDATE_PUBLIC_KEY}" ZELVIK_UPDATE_SIGNING_LABEL="${ZELVIK_UPDATE_SIGNING_LABEL}")

# DLLs planted beside a copy of the release file under the names of system
# libraries it imports: each marks its load (tests/app/windows/planted/).
set(ZELVIK_PLANTED_DLL_FOLDER "${CMAKE_CURRENT_BINARY_DIR}/planted")
foreach(name dwmapi dbghelp bcrypt crypt32)
  add_library(planted_${name} SHARED "${CMAKE_CURRENT_SOURCE_DIR}/app/windows/planted/planted_dll.cc")
  set_target_properties(planted_${name} PROPERTIES OUTPUT_NAME ${name} PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY "${ZELVIK_PLANTED_DLL_FOLDER}")
  add_dependencies(test_win32 planted_${name})
endforeach()
target_compile_definitions(test_win32 PRIVATE ZELVIK_PLANTED_DLL_FOLDER="${ZELVIK_HOST_ROOT}${ZELVIK_PLANTED_DLL_FOLDER}")

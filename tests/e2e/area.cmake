# Whole-program tests: the real zelvik-launcher in a real X server (Xvfb).
find_program(XVFB_RUN xvfb-run REQUIRED)
find_program(NODE node REQUIRED)
add_test(NAME e2e_launcher_window
  COMMAND "${XVFB_RUN}" -a -s "-screen 0 1280x800x24"
          "${NODE}" --test --test-concurrency=1 "${CMAKE_CURRENT_LIST_DIR}/launcher.e2e.mjs")
set_tests_properties(e2e_launcher_window PROPERTIES
  LABELS e2e TIMEOUT 300 RUN_SERIAL TRUE
  ENVIRONMENT "ZELVIK_LAUNCHER=$<TARGET_FILE:zelvik-launcher>")

# The page's own tests: Vitest units, and the built page in Debian's Chromium
# with a mock bridge (Playwright). Sources live in ui/tests/.
# The page is the same whatever the C++ is built with, so the sanitizer pass
# leaves these out instead of running them a second time.
if(ZELVIK_SANITIZE)
  return()
endif()
find_program(NODE node REQUIRED)
add_test(NAME ui_units
  COMMAND "${NPM}" exec --offline -- vitest run
  WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}/ui")
add_test(NAME ui_page_in_chromium
  COMMAND "${NODE}" --test --test-concurrency=1 tests/e2e/
  WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}/ui")
set_tests_properties(ui_units ui_page_in_chromium PROPERTIES LABELS ui TIMEOUT 300)
# Each page test starts its own Chromium: the whole set takes minutes on a busy machine.
set_tests_properties(ui_page_in_chromium PROPERTIES TIMEOUT 1200)
# Screenshots of the screens at the start size and the smallest window are kept
# in the build folder.
set_tests_properties(ui_page_in_chromium PROPERTIES
  ENVIRONMENT "ZELVIK_PAGE_DIST=${CMAKE_BINARY_DIR}/ui-dist;ZELVIK_PAGE_ARTIFACTS=${CMAKE_BINARY_DIR}/ui-artifacts")

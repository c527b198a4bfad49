# Whole-program tests: the real zelvik-launcher in a real X server (Xvfb).
find_program(XVFB_RUN xvfb-run REQUIRED)
find_program(NODE node REQUIRED)
add_test(NAME e2e_launcher_window
  COMMAND "${XVFB_RUN}" -a -s "-screen 0 1280x800x24 -noreset"
          "${NODE}" --test --test-concurrency=1 "${CMAKE_CURRENT_LIST_DIR}/launcher.e2e.mjs")
set_tests_properties(e2e_launcher_window PROPERTIES
  LABELS e2e TIMEOUT 300 RUN_SERIAL TRUE
  ENVIRONMENT "ZELVIK_LAUNCHER=$<TARGET_FILE:zelvik-launcher-automation>")

# The window's visibility, the work-area fit, a display change, the tray and
# the crash record, on a 900 × 740 screen whose window manager keeps a 40 px
# strip at the top (a 900 × 700 work area at (0, 40)).
pkg_check_modules(FAKE_TRAY_HOST REQUIRED IMPORTED_TARGET gio-2.0)
add_executable(fake_tray_host "${CMAKE_CURRENT_LIST_DIR}/fake_tray_host.cc")
target_link_libraries(fake_tray_host PRIVATE PkgConfig::FAKE_TRAY_HOST)
add_test(NAME e2e_window_tray
  COMMAND "${XVFB_RUN}" -a -s "-screen 0 900x740x24 -noreset"
          "${NODE}" --test --test-concurrency=1 "${CMAKE_CURRENT_LIST_DIR}/window-tray.e2e.mjs")
set_tests_properties(e2e_window_tray PROPERTIES
  LABELS e2e TIMEOUT 300 RUN_SERIAL TRUE
  ENVIRONMENT "ZELVIK_LAUNCHER=$<TARGET_FILE:zelvik-launcher-automation>;ZELVIK_FAKE_TRAY_HOST=$<TARGET_FILE:fake_tray_host>")

# The page in the real window: its font, its window buttons and dragging it.
add_test(NAME e2e_page_window
  COMMAND "${XVFB_RUN}" -a -s "-screen 0 1280x800x24 -noreset"
          "${NODE}" --test --test-concurrency=1 "${CMAKE_CURRENT_LIST_DIR}/page-window.e2e.mjs")
set_tests_properties(e2e_page_window PROPERTIES
  LABELS e2e TIMEOUT 300 RUN_SERIAL TRUE
  ENVIRONMENT "ZELVIK_LAUNCHER=$<TARGET_FILE:zelvik-launcher-automation>")

# The game-folder choice through the real GTK folder picker, typed into with xdotool.
add_test(NAME e2e_game_folder
  COMMAND "${XVFB_RUN}" -a -s "-screen 0 1280x800x24 -noreset"
          "${NODE}" --test --test-concurrency=1 "${CMAKE_CURRENT_LIST_DIR}/game-folder.e2e.mjs")
set_tests_properties(e2e_game_folder PROPERTIES
  LABELS e2e TIMEOUT 300 RUN_SERIAL TRUE
  ENVIRONMENT "ZELVIK_LAUNCHER=$<TARGET_FILE:zelvik-launcher-automation>")
# Sign-in, registration and recovery typed in the real window against the fake
# account server, which the launcher reaches by the account host's own name:
# the test runs in network and mount namespaces of its own (only loopback;
# its host table and authority bundle are seen by nothing else).
add_executable(fake_account_host "${CMAKE_CURRENT_LIST_DIR}/fake_account_host.cc")
target_link_libraries(fake_account_host PRIVATE zelvik_test_support)
# Every outside service at once (world.mjs starts it). The hosts are .cc files:
# the e2e area makes no C++ test program of its own.
add_executable(fake_world_host "${CMAKE_CURRENT_LIST_DIR}/fake_world_host.cc")
target_link_libraries(fake_world_host PRIVATE zelvik_test_support)
find_program(UNSHARE unshare REQUIRED)
# A whole-program test run in network and mount namespaces of its own, under
# Xvfb; `host_env` is the environment entry naming the fake host it starts.
function(zelvik_private_network_e2e name script host_env)
  add_test(NAME ${name}
    COMMAND "${UNSHARE}" --net --mount --propagation private
            "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/in_private_network.sh"
            "${XVFB_RUN}" -a -s "-screen 0 1280x800x24 -noreset"
            "${NODE}" --test --test-concurrency=1 "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${script}")
  set_tests_properties(${name} PROPERTIES
    LABELS e2e TIMEOUT 300 RUN_SERIAL TRUE
    ENVIRONMENT "ZELVIK_LAUNCHER=$<TARGET_FILE:zelvik-launcher-automation>;${host_env}")
endfunction()
# A machine that refuses new namespaces cannot run it; say so instead of failing.
execute_process(COMMAND "${UNSHARE}" --net --mount true RESULT_VARIABLE ZELVIK_UNSHARE_REFUSED OUTPUT_QUIET ERROR_QUIET)
if(ZELVIK_UNSHARE_REFUSED)
  message(WARNING "e2e_account, e2e_play and e2e_evening left out: this machine refuses network and mount namespaces")
else()
  zelvik_private_network_e2e(e2e_account account.e2e.mjs
    "ZELVIK_FAKE_ACCOUNT_HOST=$<TARGET_FILE:fake_account_host>")
  # Pressing play in the real window against every outside service (world.mjs):
  # install from the vendor mirror, the fixture game on the real JVM, its crash.
  zelvik_private_network_e2e(e2e_play play.e2e.mjs "ZELVIK_FAKE_WORLD_HOST=$<TARGET_FILE:fake_world_host>")
  # A player's evening, the nine steps in one home: sign-in with a code, two
  # plays, a crash, the file check, settings kept over a restart, a signed
  # self-update, sign-out. It needs a tray host and a keyring on a bus of its
  # own, and the build's update key, label and version to make the release
  # copies; screenshots of each step land in e2e-artifacts/evening.
  zelvik_private_network_e2e(e2e_evening evening.e2e.mjs
    "ZELVIK_FAKE_WORLD_HOST=$<TARGET_FILE:fake_world_host>;ZELVIK_FAKE_TRAY_HOST=$<TARGET_FILE:fake_tray_host>;ZELVIK_UPDATE_PUBLIC_KEY=${ZELVIK_UPDATE_PUBLIC_KEY};ZELVIK_UPDATE_SIGNING_LABEL=${ZELVIK_UPDATE_SIGNING_LABEL};ZELVIK_VERSION=${PROJECT_VERSION};ZELVIK_EVENING_ARTIFACTS=${CMAKE_BINARY_DIR}/e2e-artifacts/evening")
  set_tests_properties(e2e_evening PROPERTIES TIMEOUT 600)
endif()

# The page, its embedded asset table, the desktop shell and start-up, and the
# program; on Windows the Win32 shell and its program (shell-win32.cmake).

find_program(NPM npm REQUIRED)
find_program(NODE node REQUIRED)

# The page: built with Vite from ui/ into the build folder.
set(ZELVIK_UI_DIR "${PROJECT_SOURCE_DIR}/ui")
set(ZELVIK_PAGE_DIST "${CMAKE_BINARY_DIR}/ui-dist")
file(GLOB_RECURSE page_sources CONFIGURE_DEPENDS
  "${ZELVIK_UI_DIR}/src/*" "${ZELVIK_UI_DIR}/public/*" "${ZELVIK_UI_DIR}/build/*")
add_custom_command(
  OUTPUT "${CMAKE_BINARY_DIR}/ui-dist.stamp"
  COMMAND sh -c "test -d node_modules || ${NPM} ci --no-audit --no-fund --loglevel=error"
  COMMAND "${NPM}" exec --offline -- vite build --logLevel warn --outDir "${ZELVIK_PAGE_DIST}" --emptyOutDir
  COMMAND "${CMAKE_COMMAND}" -E touch "${CMAKE_BINARY_DIR}/ui-dist.stamp"
  WORKING_DIRECTORY "${ZELVIK_UI_DIR}"
  DEPENDS ${page_sources} "${ZELVIK_UI_DIR}/index.html" "${ZELVIK_UI_DIR}/vite.config.ts"
          "${ZELVIK_UI_DIR}/package-lock.json"
  COMMENT "Building the page"
  VERBATIM)
add_custom_target(zelvik_page DEPENDS "${CMAKE_BINARY_DIR}/ui-dist.stamp")

# The program's icons, rasterised from the same badge as the page's logo:
# the raw 32 × 32 RGBA window icon and icons/icon.png.
set(app_icons "${CMAKE_BINARY_DIR}/app-icons")
add_custom_command(
  OUTPUT "${app_icons}/icon-32.rgba" "${app_icons}/icon.png"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${app_icons}"
  COMMAND "${NODE}" "${ZELVIK_UI_DIR}/build/app-icons.mjs" "${app_icons}/icon-32.rgba" "${app_icons}/icon.png"
  DEPENDS "${ZELVIK_UI_DIR}/build/app-icons.mjs" "${ZELVIK_UI_DIR}/build/logo-png.mjs" "${ZELVIK_UI_DIR}/src/art/logo-badge.svg"
  COMMENT "Drawing the program's icons"
  VERBATIM)

# The asset table: one Brotli stream per built file, generated at build time.
if(CMAKE_CROSSCOMPILING)
  # The tool runs on the build machine: made with its own compiler and libraries.
  execute_process(COMMAND pkg-config --cflags --libs libbrotlienc libcrypto
    OUTPUT_VARIABLE host_flags RESULT_VARIABLE host_status OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT host_status EQUAL 0)
    message(FATAL_ERROR "The build machine lacks Brotli's or OpenSSL's development files")
  endif()
  separate_arguments(host_flags UNIX_COMMAND "${host_flags}")
  set(embed_assets "${CMAKE_BINARY_DIR}/host/embed_assets")
  add_custom_command(
    OUTPUT "${embed_assets}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/host"
    COMMAND c++ -std=c++23 -O1 "${PROJECT_SOURCE_DIR}/tools/embed_assets.cpp" -o "${embed_assets}" ${host_flags}
    DEPENDS "${PROJECT_SOURCE_DIR}/tools/embed_assets.cpp"
    COMMENT "Building embed_assets for the build machine"
    VERBATIM)
else()
  add_executable(embed_assets "${PROJECT_SOURCE_DIR}/tools/embed_assets.cpp")
  target_link_libraries(embed_assets PRIVATE PkgConfig::BROTLI PkgConfig::OPENSSL)
  set(embed_assets embed_assets)
endif()
set(page_assets_cpp "${CMAKE_BINARY_DIR}/generated/page_assets.cpp")
add_custom_command(
  OUTPUT "${page_assets_cpp}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/generated"
  COMMAND "${embed_assets}" "${ZELVIK_PAGE_DIST}" "${app_icons}/icon-32.rgba" "${page_assets_cpp}"
  DEPENDS "${embed_assets}" "${CMAKE_BINARY_DIR}/ui-dist.stamp" "${app_icons}/icon-32.rgba"
  COMMENT "Embedding the page"
  VERBATIM)

# GTK-free window and page rules, then the GTK and WebKitGTK adapters, then start-up.
zelvik_layer(zelvik_shell_model DIRS shell/model DEPS zelvik_commands PkgConfig::BROTLI)
target_sources(zelvik_shell_model PRIVATE "${page_assets_cpp}")
if(WIN32)
  include("${CMAKE_CURRENT_LIST_DIR}/shell-win32.cmake")
  return()
endif()
pkg_check_modules(SHELL REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 libsoup-3.0 gio-unix-2.0
  ayatana-appindicator3-0.1)
zelvik_layer(zelvik_shell_gtk DIRS shell/gtk DEPS zelvik_shell_model PkgConfig::SHELL)
# The program's start (app/run.cpp and the automation calls) is compiled into
# each program: the one players run refuses the test switch --automation.
set(program_start app/main.cpp app/run.cpp app/automation_calls.cpp)
zelvik_layer(zelvik_app DIRS app EXCLUDE ${program_start} DEPS zelvik_shell_gtk)

add_executable(zelvik-launcher ${program_start})
target_link_libraries(zelvik-launcher PRIVATE zelvik_app)

# The tests' program, the same but for the switch --automation, with which a
# WebDriver session drives its window: build/src/automation/zelvik-launcher
# (the same file name, so its window and process look the same).
if(ZELVIK_TESTS)
  add_executable(zelvik-launcher-automation ${program_start})
  target_link_libraries(zelvik-launcher-automation PRIVATE zelvik_app)
  target_compile_definitions(zelvik-launcher-automation PRIVATE ZELVIK_AUTOMATION)
  set_target_properties(zelvik-launcher-automation PROPERTIES
    OUTPUT_NAME zelvik-launcher RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/automation")
endif()

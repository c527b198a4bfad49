# How a Windows program of this build imports its libraries: from System32
# alone. Its load configuration says so to the system (it goes into the
# program itself, as nothing refers to it: from a library the linker would
# leave it out; a build-machine tool points the image's directory at it), and
# the imports that are not known DLLs load late (cmake/delay-imports.cmake),
# after the start limited the search. Every program that runs the launcher's
# start, the players' file and the tests' copy alike, goes through
# zelvik_load_config(), which names its tools itself: it works from any folder
# of the build.
include("${CMAKE_CURRENT_LIST_DIR}/delay-imports.cmake")

add_custom_command(
  OUTPUT "${PROJECT_BINARY_DIR}/host/set_load_config"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${PROJECT_BINARY_DIR}/host"
  COMMAND c++ -std=c++23 -O1 "${PROJECT_SOURCE_DIR}/tools/set_load_config.cpp"
          -o "${PROJECT_BINARY_DIR}/host/set_load_config"
  DEPENDS "${PROJECT_SOURCE_DIR}/tools/set_load_config.cpp"
  COMMENT "Building set_load_config for the build machine"
  VERBATIM)
add_custom_target(zelvik_set_load_config DEPENDS "${PROJECT_BINARY_DIR}/host/set_load_config")

function(zelvik_load_config target)
  zelvik_delay_imports(${target})
  target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src/app/windows/load_config.cpp")
  add_dependencies(${target} zelvik_set_load_config)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${PROJECT_BINARY_DIR}/host/set_load_config" "$<TARGET_FILE:${target}>" VERBATIM)
endfunction()

# The fixture game and the fixture agent (fixture_jars/), compiled once per
# build folder with the machine's javac and packed with jar (fixture_jars.hpp
# reads them).
set(fixture_jars_dir "${CMAKE_BINARY_DIR}/fixture-jars")
set(fixture_jdk "/usr/lib/jvm/java-17-openjdk-amd64")
file(GLOB_RECURSE fixture_game_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/support/game/fixture_jars/game/*.java")
file(GLOB_RECURSE fixture_agent_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/support/game/fixture_jars/agent/*.java")
add_custom_command(OUTPUT "${fixture_jars_dir}/fixture-game.jar" "${fixture_jars_dir}/fixture-agent.jar"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${fixture_jars_dir}"
  COMMAND "${fixture_jdk}/bin/javac" -nowarn -d "${fixture_jars_dir}/game" ${fixture_game_sources}
  COMMAND "${fixture_jdk}/bin/javac" -nowarn -d "${fixture_jars_dir}/agent" ${fixture_agent_sources}
  COMMAND "${fixture_jdk}/bin/jar" --create --file "${fixture_jars_dir}/fixture-game.jar"
          --main-class zelvik.fixture.FixtureGame -C "${fixture_jars_dir}/game" .
  COMMAND "${fixture_jdk}/bin/jar" --create --file "${fixture_jars_dir}/fixture-agent.jar"
          --manifest "${CMAKE_CURRENT_SOURCE_DIR}/support/game/fixture_jars/agent/manifest.txt"
          -C "${fixture_jars_dir}/agent" .
  DEPENDS ${fixture_game_sources} ${fixture_agent_sources}
          "${CMAKE_CURRENT_SOURCE_DIR}/support/game/fixture_jars/agent/manifest.txt"
  COMMENT "Compiling the fixture game and agent"
  VERBATIM)
add_custom_target(fixture_jars DEPENDS "${fixture_jars_dir}/fixture-game.jar" "${fixture_jars_dir}/fixture-agent.jar")
add_dependencies(zelvik_test_support fixture_jars)
target_compile_definitions(zelvik_test_support ${support_scope}
  ZELVIK_FIXTURE_JARS_DIR="${ZELVIK_HOST_ROOT}${fixture_jars_dir}")

# The fixture loader installer's class, compiled with the machine's javac once
# per build folder (fixture_installer.hpp packs it into installer jars).
set(installer_dir "${CMAKE_BINARY_DIR}/fixture-installer")
set(installer_source "${CMAKE_CURRENT_SOURCE_DIR}/support/game/fixture-installer/FixtureInstaller.java")
add_custom_command(OUTPUT "${installer_dir}/FixtureInstaller.class"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${installer_dir}"
  COMMAND "/usr/lib/jvm/java-17-openjdk-amd64/bin/javac" -nowarn --release 17 -d "${installer_dir}" "${installer_source}"
  DEPENDS "${installer_source}"
  COMMENT "Compiling the fixture loader installer with javac"
  VERBATIM)
add_custom_target(fixture_installer DEPENDS "${installer_dir}/FixtureInstaller.class")
add_dependencies(zelvik_test_support fixture_installer)
target_compile_definitions(zelvik_test_support ${support_scope}
  ZELVIK_FIXTURE_INSTALLER_CLASS="${ZELVIK_HOST_ROOT}${installer_dir}/FixtureInstaller.class")

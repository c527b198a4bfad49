# A real Java 17 runtime for the tests, made once per build folder with jlink
# from the machine's JDK and packed as a tar.gz with one top folder
# (test_jre.hpp reads it). A game runs on it: the agent needs java.instrument,
# the fixture game's fatal error jdk.unsupported.
set(jre_dir "${CMAKE_BINARY_DIR}/test-jre")
set(jdk "/usr/lib/jvm/java-17-openjdk-amd64")
add_custom_command(OUTPUT "${jre_dir}/jre.tar.gz"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${jre_dir}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${jre_dir}"
  COMMAND "${jdk}/bin/jlink" --add-modules java.base,java.instrument,jdk.unsupported --strip-debug --no-header-files --no-man-pages
          --output "${jre_dir}/jdk-17.0.15+6-jre"
  COMMAND tar -C "${jre_dir}" -czf "${jre_dir}/jre.tar.gz" "jdk-17.0.15+6-jre"
  COMMENT "Making the test Java runtime with jlink"
  VERBATIM)
add_custom_target(test_jre DEPENDS "${jre_dir}/jre.tar.gz")
add_dependencies(zelvik_test_support test_jre)
target_compile_definitions(zelvik_test_support ${support_scope} ZELVIK_TEST_JRE_DIR="${ZELVIK_HOST_ROOT}${jre_dir}")

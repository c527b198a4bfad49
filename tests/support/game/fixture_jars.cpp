/*
 * Gives out the fixture jars' paths and bytes from a folder fixed at compile time. Each value is
 * made on the first call and then kept, so the returned references stay valid until the program's
 * statics are destroyed.
 */
#include "support/game/fixture_jars.hpp"

#include "base/utf8_path.hpp"
#include "support/files/temp_dir.hpp"
#include "support/game/test_jre.hpp"

namespace zelvik::test {

const std::filesystem::path& fixture_game_jar() {
  static const std::filesystem::path path = std::filesystem::path(ZELVIK_FIXTURE_JARS_DIR) / "fixture-game.jar";
  return path;
}

const std::filesystem::path& fixture_agent_jar() {
  static const std::filesystem::path path = std::filesystem::path(ZELVIK_FIXTURE_JARS_DIR) / "fixture-agent.jar";
  return path;
}

const std::string& fixture_game_jar_bytes() {
  // The jar must exist by the first call; a later change to it on disk goes unseen.
  static const std::string bytes = read_file(fixture_game_jar());
  return bytes;
}

const std::string& fixture_agent_jar_bytes() {
  static const std::string bytes = read_file(fixture_agent_jar());
  return bytes;
}

std::filesystem::path machine_java() { return utf8_path(kMachineJdk) / "bin" / "java"; }

}  // namespace zelvik::test

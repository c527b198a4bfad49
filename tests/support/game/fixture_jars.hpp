#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace zelvik::test {

// The fixture game (fixture_jars/game, see FixtureGame.java for what it
// prints and the commands it carries out) and the fixture agent (a premain
// that records its argument), compiled once per build folder with the
// machine's javac (fixture_jars.cmake).
const std::filesystem::path& fixture_game_jar();
const std::filesystem::path& fixture_agent_jar();
// The bytes of each jar.
const std::string& fixture_game_jar_bytes();
const std::string& fixture_agent_jar_bytes();

// The fixture game's main class; the game's own vanilla main class
// (net.minecraft.client.main.Main) in the same jar starts it too.
inline constexpr std::string_view kFixtureGameMainClass = "zelvik.fixture.FixtureGame";
// The machine's java (OpenJDK 17, with the management and agent modules).
std::filesystem::path machine_java();

}  // namespace zelvik::test

#ifdef _WIN32
#include <string>

#include "base/utf8_path.hpp"
#include "support/files/temp_dir.hpp"
#include "support/game/java_stand_in.hpp"

namespace zelvik::test {

// The child program's mode for such a copy: test_child.cc, java_stand_in.
void write_java_stand_in(const std::filesystem::path& java, const JavaStandIn& does) {
  namespace fs = std::filesystem;
  fs::create_directories(java.parent_path());
  fs::copy_file(utf8_path(ZELVIK_TEST_CHILD), java, fs::copy_options::overwrite_existing);
  std::string description;
  if (!does.counter.empty()) description += "counter " + path_utf8(does.counter) + "\n";
  if (does.answer_hangs) description += "answer-hangs\n";
  if (does.game_runs_on) description += "game-runs-on\n";
  if (!does.game_prints.empty()) description += "game-prints " + does.game_prints + "\n";
  auto beside = java;
  write_file(beside.concat(".stand-in"), description);
  beside = java;
  write_file(beside.concat(".version"), does.version);
}

}  // namespace zelvik::test
#endif

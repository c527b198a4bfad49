/*
 * Starts a sleeping child that keeps shared holds on a game folder and, if asked, on a runtime
 * folder. The hold file is written, the holds are taken here, and their native handles are passed
 * on at the start. The constructor returns after the child's first line of output or the end of
 * it, and its own holds then go, which leaves the child's as the ones that count. Killing the
 * child gives them up.
 */
#include "support/game/other_launchers_game.hpp"

#include <fmt/format.h>

#include <atomic>
#include <span>
#include <stdexcept>
#include <vector>

#include "base/utf8_path.hpp"
#include "engine/core/runtime/game_holds.hpp"
#include "engine/game/java/managed_java.hpp"
#include "platform/shared_hold.hpp"
#include "support/files/temp_dir.hpp"
#include "support/game/sleeping_program.hpp"
#include "support/process/started_child.hpp"

namespace zelvik::test {

OtherLaunchersGame::OtherLaunchersGame(const std::filesystem::path& game_folder,
                                       const std::string& profile_id,
                                       const std::optional<std::filesystem::path>& runtime_folder,
                                       const std::optional<std::string>& hold_name) {
  // Keeps default names apart within this test program: "0-0.hold", then "0-1.hold". The number
  // rises even when a name is given, since the fallback is always worked out.
  static std::atomic<int> count{0};
  // No process has id 0.
  const auto name = hold_name.value_or(fmt::format("0-{}.hold", count.fetch_add(1)));
  const auto file = game_folder / utf8_path(kGameHoldsFolder) / utf8_path(name);
  std::filesystem::create_directories(file.parent_path());
  write_file(file, profile_id);
  std::vector<platform::SharedHold> holds;
  holds.push_back(platform::SharedHold::take(file).value());
  if (runtime_folder) holds.push_back(platform::SharedHold::take(runtime_hold_file(*runtime_folder)).value());
  std::vector<platform::NativeFile> kept;
  // These handles belong to `holds`, which must therefore live until the child has been started.
  for (const auto& hold : holds) kept.push_back(hold.native());
  const auto argv = started_sleeping_program();
  game_ = started_child({.program = utf8_path(argv.at(0)),
                         .arguments = {argv.begin() + 1, argv.end()},
                         .out = platform::ChildOutput::pipe,
                         .own_process_group = true,
                         .kept = std::move(kept)});
  // Once it runs, the holds are its alone: ours go at the end of this scope.
  auto out = game_->take_output(platform::ChildStream::out);
  char c = 0;
  // Reads byte by byte up to the newline. The end of the output or a failed read counts as 0 and
  // stops the loop too, so a child that dies early does not hang the test.
  while (out.read(std::span<char>(&c, 1)).value_or(0) == 1 && c != '\n') {
  }
}

OtherLaunchersGame::~OtherLaunchersGame() { kill(); }

void OtherLaunchersGame::kill() {
  // Empty after the first kill, so the destructor does nothing after an explicit one.
  if (!game_) return;
  game_->kill();
  (void)game_->wait();
  game_.reset();
}

}  // namespace zelvik::test

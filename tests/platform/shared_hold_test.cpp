#include "platform/shared_hold.hpp"

#include <gtest/gtest.h>

#include <span>

#include "base/utf8_path.hpp"
#include "platform/child_process.hpp"
#include "support/files/temp_dir.hpp"
#include "support/game/sleeping_program.hpp"
#include "support/process/started_child.hpp"

namespace zelvik::platform {
namespace {

// A sleeping child, started with `kept` and once it runs.
ChildProcess sleeping_child(std::vector<NativeFile> kept) {
  const auto argv = test::started_sleeping_program();
  auto child = test::started_child({.program = utf8_path(argv.at(0)),
                                    .arguments = {argv.begin() + 1, argv.end()},
                                    .out = ChildOutput::pipe,
                                    .own_process_group = true,
                                    .kept = std::move(kept)});
  auto out = child.take_output(ChildStream::out);
  char c = 0;
  while (out.read(std::span<char>(&c, 1)).value_or(0) == 1 && c != '\n') {
  }
  return child;
}

// The hold a game keeps its folder by: shared by any number of holders,
// kept by a child it was handed to after our own copy is gone, and let go by
// the system once that child is killed outright.
TEST(SharedHold, AChildKeepsItAfterUsUntilItIsKilled) {
  test::TempDir dir;
  const auto file = dir / "game.hold";
  EXPECT_EQ(held_shared(file), false) << "a missing file is held by nobody";
  std::optional<ChildProcess> game;
  {
    auto hold = SharedHold::take(file).value();
    EXPECT_EQ(held_shared(file), true);
    auto another = SharedHold::take(file);
    ASSERT_TRUE(another.has_value()) << "holds share";
    game = sleeping_child({hold.native(), another->native()});
  }
  EXPECT_EQ(held_shared(file), true) << "the child keeps it";
  game->kill();
  (void)game->wait();
  EXPECT_EQ(held_shared(file), false);
  EXPECT_TRUE(SharedHold::take(file).has_value()) << "the file stays usable";
}

// Only what a child is handed goes with it: a program started meanwhile
// without it keeps nothing.
TEST(SharedHold, AChildStartedWithoutItKeepsNothing) {
  test::TempDir dir;
  const auto file = dir / "game.hold";
  std::optional<ChildProcess> other;
  {
    auto hold = SharedHold::take(file).value();
    other = sleeping_child({});
  }
  EXPECT_EQ(held_shared(file), false);
  other->kill();
  (void)other->wait();
}

}  // namespace
}  // namespace zelvik::platform

#include "engine/core/runtime/game_folder_claim.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/fs/io_error.hpp"
#include "platform/child_process.hpp"
#include "support/files/folder_link.hpp"
#include "support/files/temp_dir.hpp"
#include "support/game/sleeping_program.hpp"
#include "support/process/claim_holder.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;

// True when the claim was taken; a failure to try at all fails the test.
bool taken(const Result<std::optional<GameFolderClaim>>& claim) {
  EXPECT_TRUE(claim) << (claim ? "" : claim.error());
  return claim && claim->has_value();
}

TEST(GameFolderClaim, OneHolderPerFolderWhateverTheSpelling) {
  test::TempDir dir;
  fs::create_directories(dir / "game");
  test::make_folder_link(dir / "game", dir / "link");
  {
    auto first = GameFolderClaim::take(dir / "game");
    ASSERT_TRUE(taken(first));
    EXPECT_TRUE(GameFolderClaim::held_here(dir / "link"));
    EXPECT_FALSE(taken(GameFolderClaim::take(dir / "game")));
    EXPECT_FALSE(taken(GameFolderClaim::take(dir / "game/")));
    EXPECT_FALSE(taken(GameFolderClaim::take(dir / "other/../game")));
    EXPECT_FALSE(taken(GameFolderClaim::take(dir / "link")));
    // Another folder, also one that does not exist yet, is free.
    EXPECT_TRUE(taken(GameFolderClaim::take(dir / "second")));
    EXPECT_FALSE(GameFolderClaim::held_here(dir / "second"));
    // A move hands the folder over; the moved-from claim releases nothing.
    auto moved = std::move(**first);
    first->reset();
    EXPECT_FALSE(taken(GameFolderClaim::take(dir / "game")));
  }
  EXPECT_FALSE(GameFolderClaim::held_here(dir / "game"));
  EXPECT_TRUE(taken(GameFolderClaim::take(dir / "game")));
}

TEST(GameFolderClaim, ExactlyOneOfManyRacingThreadsWins) {
  test::TempDir dir;
  std::atomic<int> winners{0};
  std::atomic<bool> go{false};
  std::vector<std::optional<GameFolderClaim>> held(8);
  std::vector<std::jthread> threads;
  for (size_t i = 0; i < held.size(); ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      if (auto claim = GameFolderClaim::take(dir / "game"); claim && *claim) {
        held[i].emplace(std::move(**claim));
        winners.fetch_add(1);
      }
    });
  }
  go = true;
  threads.clear();
  EXPECT_EQ(winners.load(), 1);
}

// Players name folders in their own language, beyond the BMP too: such a
// folder is one folder however it is spelled.
TEST(GameFolderClaim, ANonAsciiFolderIsOneFolderWhateverTheSpelling) {
  test::TempDir dir;
  const fs::path game = dir / utf8_path("Игры 😀");
  auto claim = GameFolderClaim::take(game);
  ASSERT_TRUE(taken(claim));
  EXPECT_TRUE(GameFolderClaim::held_here(game));
  EXPECT_TRUE(GameFolderClaim::held_here(game / ""));
  EXPECT_TRUE(GameFolderClaim::held_here(dir / "other" / ".." / utf8_path("Игры 😀")));
  EXPECT_FALSE(GameFolderClaim::held_here(dir / utf8_path("Игра 😀")));
  EXPECT_FALSE(taken(GameFolderClaim::take(game / "")));
}

// On Windows the case of a folder's letters names the same folder, as the
// claim's lock file there already says; on Linux it names another one.
TEST(GameFolderClaim, TheCaseOfItsLettersIsAnotherFolderOnlyWhereTheSystemSaysSo) {
#ifdef _WIN32
  constexpr bool kOneFolder = true;
#else
  constexpr bool kOneFolder = false;
#endif
  test::TempDir dir;
  auto claim = GameFolderClaim::take(dir / utf8_path("Игры Games"));
  ASSERT_TRUE(taken(claim));
  for (const auto* spelling : {"ИГРЫ GAMES", "игры games", "Игры games"}) {
    SCOPED_TRACE(spelling);
    EXPECT_EQ(GameFolderClaim::held_here(dir / utf8_path(spelling)), kOneFolder);
    EXPECT_EQ(taken(GameFolderClaim::take(dir / utf8_path(spelling))), !kOneFolder);
  }
  EXPECT_FALSE(GameFolderClaim::held_here(dir / utf8_path("Игра Games")));
}

// Another launcher process holds the folder: this one is turned away until
// that process is killed outright, which leaves nothing that blocks the next.
TEST(GameFolderClaim, AnotherProcessHoldsItUntilItIsKilled) {
  test::TempDir dir;
  test::ClaimHolder other(dir / "game");
  EXPECT_FALSE(taken(GameFolderClaim::take(dir / "game")));
  EXPECT_FALSE(GameFolderClaim::held_here(dir / "game"));
  ASSERT_TRUE(other.kill());
  EXPECT_TRUE(fs::exists(dir / "game" / utf8_path(kGameFolderLockFile)));
  EXPECT_TRUE(taken(GameFolderClaim::take(dir / "game")));
}

// A game started while the folder is claimed must not keep the claim for as
// long as it runs.
TEST(GameFolderClaim, ChildProcessesDoNotInheritIt) {
  test::TempDir dir;
  auto claim = GameFolderClaim::take(dir / "game");
  ASSERT_TRUE(taken(claim));
  auto sleeper = test::sleeping_program();
  auto child = platform::ChildProcess::spawn(
      {.program = utf8_path(sleeper[0]), .arguments = {sleeper.begin() + 1, sleeper.end()}});
  ASSERT_TRUE(child) << "could not start the child: " << system_error_text(child.error());
  claim->reset();
  EXPECT_TRUE(taken(GameFolderClaim::take(dir / "game")));
  child->kill();
  child->wait();
}

// The move changed the game folder after the old one was read: the claim
// goes to the folder now in effect.
TEST(GameFolderClaim, CurrentFolderIsTheOneInEffect) {
  test::IsolatedHome home;
  const fs::path moved = home.root() / "games";
  auto held = GameFolderClaim::take(game_dir());
  ASSERT_TRUE(taken(held));
  EXPECT_FALSE(taken(GameFolderClaim::take_current()));
  test::write_file(data_dir() / utf8_path(kGameRootFile), moved.string());
  auto current = GameFolderClaim::take_current();
  ASSERT_TRUE(taken(current));
  EXPECT_EQ((*current)->folder(), moved);
}

// A move ends between the look at the game folder and the claim on it: the
// folder claimed has stopped being the game folder, so the claim goes to the
// new one, and the old one is free again.
TEST(GameFolderClaim, AMoveEndingBetweenTheLookAndTheClaimSendsTheClaimToTheNewFolder) {
  test::IsolatedHome home;
  const fs::path old_folder = game_dir();
  const fs::path moved = home.root() / "games";
  int looks = 0;
  const GameFolderClaimSeams racing{[&] {
    const auto seen = game_dir();
    // The move writes game-root.txt just after the first look.
    if (++looks == 1) test::write_file(data_dir() / utf8_path(kGameRootFile), moved.string());
    return seen;
  }};
  auto current = GameFolderClaim::take_current(racing);
  ASSERT_TRUE(taken(current));
  EXPECT_EQ((*current)->folder(), moved);
  EXPECT_FALSE(GameFolderClaim::held_here(old_folder));
  EXPECT_TRUE(taken(GameFolderClaim::take(old_folder)));
}

TEST(GameFolderClaim, FolderThatCannotBeMadeIsAFailureNotABusyFolder) {
  test::TempDir dir;
  test::write_file(dir / "file", "x");
  auto claim = GameFolderClaim::take(dir / "file" / "game");
  ASSERT_FALSE(claim);
  EXPECT_TRUE(claim.error().starts_with("Папка игры недоступна: ")) << claim.error();
}

#ifndef _WIN32
// The lock file is never reached through a link: one planted at its name
// makes the claim fail (not a busy folder), and nothing is made where it leads.
TEST(GameFolderClaim, ALinkAtTheLockFileIsAFailureThatMakesNothing) {
  test::TempDir dir;
  fs::create_directories(dir / "game");
  fs::create_symlink(dir / "elsewhere", dir / "game" / kGameFolderLockFile);
  auto claim = GameFolderClaim::take(dir / "game");
  ASSERT_FALSE(claim);
  EXPECT_TRUE(claim.error().starts_with("Папка игры недоступна: ")) << claim.error();
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "elsewhere")));
}
#endif

}  // namespace
}  // namespace zelvik

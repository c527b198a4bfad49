#include "engine/core/runtime/game_folder_claim.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;

TEST(GameFolderClaim, OneHolderPerFolderWhateverTheSpelling) {
  test::TempDir dir;
  fs::create_directories(dir / "game");
  fs::create_directory_symlink(dir / "game", dir / "link");
  {
    auto first = GameFolderClaim::take(dir / "game");
    ASSERT_TRUE(first);
    EXPECT_FALSE(GameFolderClaim::take(dir / "game"));
    EXPECT_FALSE(GameFolderClaim::take(dir / "game/"));
    EXPECT_FALSE(GameFolderClaim::take(dir / "other/../game"));
    EXPECT_FALSE(GameFolderClaim::take(dir / "link"));
    // Another folder, also one that does not exist yet, is free.
    EXPECT_TRUE(GameFolderClaim::take(dir / "second"));
    // A move hands the folder over; the moved-from claim releases nothing.
    auto moved = std::move(*first);
    first.reset();
    EXPECT_FALSE(GameFolderClaim::take(dir / "game"));
  }
  EXPECT_TRUE(GameFolderClaim::take(dir / "game"));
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
      if (auto claim = GameFolderClaim::take(dir / "game")) {
        held[i].emplace(std::move(*claim));
        winners.fetch_add(1);
      }
    });
  }
  go = true;
  threads.clear();
  EXPECT_EQ(winners.load(), 1);
}

}  // namespace
}  // namespace zelvik

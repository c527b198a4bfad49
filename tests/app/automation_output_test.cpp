#include "app/automation_output.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "support/recording_event_sink.hpp"
#include "support/temp_dir.hpp"

namespace zelvik {
namespace {

// The generated lines of the memory measurement arrive whole, in order and no
// faster than asked, as "game-log" batches.
TEST(GeneratedGameOutput, EveryLineReachesTheEventsInOrderAtThePace) {
  static test::RecordingEventSink events;  // the output threads may outlive the test body
  test::TempDir dir;
  const auto started = std::chrono::steady_clock::now();
  stream_generated_game_output(events, 3000, 4000, dir / "output.log");

  std::vector<std::string> lines;
  size_t seen = 0;
  while (lines.size() < 3000) {
    ASSERT_TRUE(events.wait_for_count(seen + 1)) << lines.size() << " lines arrived";
    const auto all = events.events();
    for (; seen < all.size(); ++seen) {
      ASSERT_EQ(all[seen].first, "game-log");
      for (const auto& line : nlohmann::json::parse(all[seen].second)) lines.push_back(line.get<std::string>());
    }
  }
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(700));
  ASSERT_EQ(lines.size(), 3000u);
  EXPECT_EQ(lines.front(), "[00:00:00] [Render thread/INFO]: [System] [CHAT] <Игрок_0000> строка 0000000 вечернего лога, рынок у ратуши открыт");
  EXPECT_NE(lines.back().find("строка 0002999"), std::string::npos);
  for (size_t i = 0; i < lines.size(); i += 997) EXPECT_NE(lines[i].find(fmt::format("строка {:07}", i)), std::string::npos);
}

}  // namespace
}  // namespace zelvik

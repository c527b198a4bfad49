#include "app/automation_output.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "support/answers/recording_event_sink.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

// The generated lines of the memory measurement arrive in order and no faster
// than asked, as "game-log" batches, and the launch log keeps every one. The
// page's queue keeps only the newest lines of a stream whose batcher fell
// behind (a loaded machine, a sanitizer build), so the page is promised the
// order and the newest line, not every line.
TEST(GeneratedGameOutput, TheLinesReachTheEventsInOrderAtThePaceAndTheLogKeepsEveryOne) {
  static test::RecordingEventSink events;  // the output threads may outlive the test body
  test::TempDir dir;
  const auto started = std::chrono::steady_clock::now();
  stream_generated_game_output(events, 3000, 4000, dir / "output.log");

  auto number = [](const std::string& line) {
    const auto at = line.find("строка ");
    return at == std::string::npos ? -1 : std::stoi(line.substr(at + std::string_view("строка ").size(), 7));
  };
  std::vector<int> numbers;
  size_t seen = 0;
  while (numbers.empty() || numbers.back() != 2999) {
    ASSERT_TRUE(events.wait_for_count(seen + 1)) << numbers.size() << " lines arrived";
    const auto all = events.events();
    for (; seen < all.size(); ++seen) {
      ASSERT_EQ(all[seen].first, "game-log");
      for (const auto& line : nlohmann::json::parse(all[seen].second)) {
        numbers.push_back(number(line.get<std::string>()));
        ASSERT_TRUE(numbers.size() == 1 || numbers.back() > numbers[numbers.size() - 2]) << "out of order";
      }
    }
  }
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(700));
  EXPECT_GE(numbers.front(), 0);

  // The newest line was passed on after it was written to the launch log.
  std::istringstream logged(test::read_file(dir / "output.log"));
  int count = 0;
  for (std::string line; std::getline(logged, line); ++count) ASSERT_EQ(number(line), count) << line;
  EXPECT_EQ(count, 3000);
}

}  // namespace
}  // namespace zelvik

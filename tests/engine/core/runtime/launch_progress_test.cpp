/*
 * Pins the exact JSON text a launch progress report is sent as, and the process-wide launch state
 * around it: the cancel flag, the count of running checks and the quick play slot. The progress
 * tests stand alone, each with its own sink or none. The others touch globals shared by the whole
 * process, so each puts its global back at its end.
 */
#include "engine/core/runtime/launch_progress.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "engine/core/runtime/process_state.hpp"
#include "support/answers/recording_event_sink.hpp"

namespace zelvik {
namespace {

// JSON has no NaN or infinity, so those become null. A float widened to double before printing
// would fail here: 0.1f would read 0.10000000149011612.
TEST(LaunchProgress, PercentIsShortestFloatWithFractionOrNull) {
  struct Case {
    float pct;
    const char* json;
  };
  const Case cases[] = {
      {92.0f, "92.0"},
      {0.0f, "0.0"},
      {100.0f, "100.0"},
      {12.5f, "12.5"},
      {0.1f, "0.1"},
      {33.333332f, "33.333332"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(launch_progress_json("files", c.pct, "m"),
              std::string("{\"stage\":\"files\",\"pct\":") + c.json + ",\"msg\":\"m\"}")
        << c.json;
  }
  // The shortest form reads back to the very same 32-bit value.
  for (float v : {0.1f, 1.0f / 3.0f, 99.99f, 1e-7f}) {
    auto parsed = nlohmann::json::parse(launch_progress_json("x", v, ""));
    EXPECT_EQ(parsed["pct"].get<float>(), v);
  }
}

TEST(LaunchProgress, EmitsToTheSinkAndMessagesSurviveJsonDecoding) {
  test::RecordingEventSink sink;
  const std::string msg = "Скачивание \"библиотек\" \\ 3/24\nи ещё\tстрока";
  emit_launch_progress(sink, "files", 42.0f, msg);
  auto events = sink.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "launch-progress");
  // Plain nlohmann::json sorts its keys, which would put "msg" first whatever was sent;
  // ordered_json keeps the order of the text.
  auto payload = nlohmann::ordered_json::parse(events[0].second);
  EXPECT_EQ(payload["msg"], msg);
  EXPECT_EQ(payload.begin().key(), "stage") << "members in their field order";
}

TEST(LaunchProgress, AFailingSinkNeverReachesTheCaller) {
  struct Throwing : EventSink {
    void emit(std::string_view, std::string) override { throw std::runtime_error("no window"); }
  } sink;
  EXPECT_NO_THROW(emit_launch_progress(sink, "auth", 0.0f, "x"));
}

TEST(LaunchCancel, FlagDecidesTheCheck) {
  launch_cancel_flag = false;
  EXPECT_TRUE(check_launch_cancelled());
  launch_cancel_flag = true;
  auto cancelled = check_launch_cancelled();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "Запуск отменён");
  launch_cancel_flag = false;
}

TEST(VerifyInProgress, GuardLowersExactlyOnceOnEveryPath) {
  // Two guards alive at once count as two, so one check ending does not hide another still
  // running.
  const auto before = verify_in_progress.load();
  {
    VerifyInProgressGuard a;
    VerifyInProgressGuard b;
    EXPECT_EQ(verify_in_progress.load(), before + 2);
  }
  try {
    // Unwinding destroys the guard before the handler runs, so the count drops here too.
    VerifyInProgressGuard c;
    throw std::runtime_error("check failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(verify_in_progress.load(), before);
}

TEST(QuickPlay, SlotHoldsOneTargetAndCopiesOut) {
  EXPECT_FALSE(quick_play_target.get());
  // The world comes first and is left empty: this target names a server alone.
  quick_play_target.set({std::nullopt, "play.zelvik.ru:25565"});
  auto copy = quick_play_target.get();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->server, "play.zelvik.ru:25565");
  EXPECT_FALSE(copy->world);
  quick_play_target.clear();
  EXPECT_FALSE(quick_play_target.get());
}

}  // namespace
}  // namespace zelvik

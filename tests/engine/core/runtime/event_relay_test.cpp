#include "engine/core/runtime/event_relay.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/answers/recording_event_sink.hpp"

namespace zelvik {
namespace {

// What reaches the page besides its events goes the same way: to the page
// attached, nowhere once none is, and never while the window lets it go.
TEST(EventRelay, HandsOverOnlyWhileASinkIsAttachedAndDetachingWaitsForAHandOver) {
  EventRelay relay;
  test::RecordingEventSink page;
  EXPECT_FALSE(relay.while_attached([] { ADD_FAILURE() << "nothing is attached yet"; }));
  relay.attach(&page);

  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false;
  bool may_leave = false;
  bool finished = false;
  std::thread answer([&] {
    EXPECT_TRUE(relay.while_attached([&] {
      std::unique_lock lock(mutex);
      inside = true;
      changed.notify_all();
      changed.wait(lock, [&] { return may_leave; });
      finished = true;
    }));
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return inside; });
  }
  bool finished_when_detached = false;
  std::thread window_goes([&] {
    relay.attach(nullptr);
    std::lock_guard lock(mutex);
    finished_when_detached = finished;
  });
  {
    std::lock_guard lock(mutex);
    may_leave = true;
  }
  changed.notify_all();
  answer.join();
  window_goes.join();
  EXPECT_TRUE(finished_when_detached) << "the window went while an answer was being handed to it";

  EXPECT_FALSE(relay.while_attached([] { ADD_FAILURE() << "the page has gone"; }));
  relay.emit("after", "{}");
  EXPECT_TRUE(page.events().empty());
}

}  // namespace
}  // namespace zelvik

/*
 * Drives the tracker that turns display changes into one refit of the window after a settle delay.
 * A change on screen starts a timer and raises refit_scheduled_flag; a change while minimised
 * raises refit_pending_flag instead, and the restore turns that into a timer. The fixture stores
 * the timer jobs, so each test decides what happens between the change and the end of the delay.
 */
#include "shell/model/display_changes.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/runtime/process_state.hpp"

namespace zelvik {
namespace {

// The tracker with a settle timer the test fires by hand.
class DisplayChangesTest : public testing::Test {
 protected:
  // The flag belongs to the process, so a raised one would leak into the next test.
  void TearDown() override { quitting_flag = false; }

  // Fires every waiting timer, as the settle delay passing would.
  void settle() {
    // The list is emptied before any job runs: a job that schedules again would otherwise grow the
    // vector under the loop. Its new timer waits for the next settle().
    auto due = std::move(timers);
    timers.clear();
    for (auto& job : due) job();
  }

  bool has_app = true;
  int refits = 0;
  std::vector<std::function<void()>> timers;
  std::vector<std::chrono::milliseconds> delays;
  // Declared last, because its callbacks use the members above through this.
  DisplayChanges changes{{[this](std::chrono::milliseconds delay, std::function<void()> job) {
                            delays.push_back(delay);
                            timers.push_back(std::move(job));
                          },
                          [this] { return has_app; }, [this] { ++refits; }}};
};

TEST_F(DisplayChangesTest, ABurstOfChangesOnScreenRefitsOnceAfterTheSettleDelay) {
  changes.on_display_changed();
  changes.on_display_changed();
  changes.on_display_changed();
  // The second and third change find a refit already scheduled and add no timer.
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_EQ(delays.at(0), std::chrono::milliseconds(600));
  EXPECT_EQ(refits, 0);
  settle();
  EXPECT_EQ(refits, 1);
  EXPECT_FALSE(changes.refit_scheduled_flag.load());

  // A change after the settle starts a new wait.
  changes.on_display_changed();
  settle();
  EXPECT_EQ(refits, 2);
}

TEST_F(DisplayChangesTest, AChangeWhileMinimisedRefitsOnceAfterTheRestore) {
  changes.on_minimized_changed(true);
  changes.on_display_changed();
  changes.on_display_changed();
  EXPECT_TRUE(timers.empty());
  EXPECT_TRUE(changes.refit_pending_flag.load());

  changes.on_minimized_changed(false);
  // The mark is handed over to a timer at the restore, so the refit still waits for the settle
  // delay.
  EXPECT_FALSE(changes.refit_pending_flag.load());
  settle();
  EXPECT_EQ(refits, 1);

  // Restoring again without a change does nothing.
  changes.on_minimized_changed(true);
  changes.on_minimized_changed(false);
  EXPECT_TRUE(timers.empty());
}

TEST_F(DisplayChangesTest, MinimisedDuringTheWaitPostponesTheRefitToTheRestore) {
  changes.on_display_changed();
  changes.on_minimized_changed(true);
  // The timer finds the window minimised when it fires and leaves the pending mark instead of
  // refitting.
  settle();
  EXPECT_EQ(refits, 0);
  EXPECT_TRUE(changes.refit_pending_flag.load());
  changes.on_minimized_changed(false);
  settle();
  EXPECT_EQ(refits, 1);
}

TEST_F(DisplayChangesTest, QuittingDuringTheWaitClearsTheScheduleAndDoesNothing) {
  changes.on_display_changed();
  quitting_flag = true;
  settle();
  EXPECT_EQ(refits, 0);
  // Lowered even though no refit ran; a flag left raised would make later changes look already
  // scheduled.
  EXPECT_FALSE(changes.refit_scheduled_flag.load());
}

TEST_F(DisplayChangesTest, BeforeTheWindowIsHookedNothingIsScheduled) {
  has_app = false;
  changes.on_display_changed();
  EXPECT_TRUE(timers.empty());
  // A change that comes too early must not leave the flag raised, or the one after the hook would
  // start no timer.
  EXPECT_FALSE(changes.refit_scheduled_flag.load());
  has_app = true;
  changes.on_display_changed();
  EXPECT_EQ(timers.size(), 1u);
}

}  // namespace
}  // namespace zelvik

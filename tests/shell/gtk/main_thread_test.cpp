#include "shell/gtk/main_thread.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

namespace zelvik {
namespace {

// The main thread's jobs around the loop, in a process of its own (the end
// is for good): while the loop runs a worker's job runs on the main thread;
// once it has ended, a job still queued is dropped unrun (its promise
// breaks) and one queued later never runs, neither on the worker that
// queued it nor when the context is iterated again. A release runs on the
// main thread alone, before the end and after it.
[[noreturn]] void jobs_around_the_loop() {
  int failed = 0;
  const auto expect = [&](bool holds, const char* what) {
    if (holds) return;
    ++failed;
    std::fprintf(stderr, "not so: %s\n", what);
  };
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  const auto main_thread = std::this_thread::get_id();
  std::thread::id ran_on;
  std::thread::id released_during;
  std::thread during([&] {
    release_on_main([&] { released_during = std::this_thread::get_id(); });
    run_on_main([&] {
      ran_on = std::this_thread::get_id();
      g_main_loop_quit(loop);
    });
  });
  g_main_loop_run(loop);
  during.join();
  expect(ran_on == main_thread, "a worker's job runs on the main thread");
  expect(released_during == main_thread, "and so does its release");

  auto answer = std::make_shared<std::promise<void>>();
  auto answered = answer->get_future();
  std::thread([answer = std::move(answer)]() mutable {
    run_on_main([answer = std::move(answer)] { answer->set_value(); });
  }).join();
  end_main_thread_jobs();
  bool broken = false;
  try {
    answered.get();
  } catch (const std::future_error&) {
    broken = true;
  }
  expect(broken, "a job queued before the end is dropped unrun");

  bool late_ran = false;
  std::thread([&] { run_on_main([&] { late_ran = true; }); }).join();
  expect(!late_ran, "a job queued after the end does not run on the worker");
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  expect(!late_ran, "nor later on the main thread");
  run_on_main([&] { late_ran = true; });
  expect(!late_ran, "nor when queued on the main thread itself");

  // What only the main thread may let go of, dropped by a worker after the
  // end: kept until the main thread runs the late releases.
  std::thread::id released_on;
  std::thread([&] { release_on_main([&] { released_on = std::this_thread::get_id(); }); }).join();
  expect(released_on == std::thread::id(), "a worker's release after the end waits for the main thread");
  run_late_releases();
  expect(released_on == main_thread, "and is run there");
  g_main_loop_unref(loop);
  std::fflush(stderr);
  std::_Exit(failed == 0 ? 0 : 1);
}

TEST(MainThreadDeathTest, JobsRunOnlyOnTheMainThreadAndNoneAfterTheLoop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(jobs_around_the_loop(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zelvik

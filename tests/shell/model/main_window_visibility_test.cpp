/*
 * Checks when the main window is shown, hidden or left alone, and how the tray menu opens it or
 * quits the launcher. The outcome depends on the window's answers and on process-wide flags for
 * quitting, a launch to cancel and the tray's presence. A fake window and a recording sink keep
 * the order of requests and events, so tests compare whole sequences. Tray timers are stored and
 * fired by hand, which lets a test change the flags during the quit delay.
 */
#include "shell/model/main_window_visibility.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/runtime/process_state.hpp"
#include "shell/model/run_events.hpp"
#include "shell/model/tray_menu.hpp"
#include "support/answers/recording_event_sink.hpp"

namespace zelvik {
namespace {

// A window that records the requests it gets and answers queries as set.
class FakeWindow : public MainWindowHandle {
 public:
  // An empty optional stands for a query that failed, which the code under test must handle apart
  // from true and false.
  std::optional<bool> visible = true, minimized = false, on_top = false;
  std::vector<std::string> calls;

  void show() override { calls.push_back("show"); }
  void hide() override { calls.push_back("hide"); }
  void minimize() override { calls.push_back("minimize"); }
  void unminimize() override { calls.push_back("unminimize"); }
  void focus() override { calls.push_back("focus"); }
  void set_always_on_top(bool on) override { calls.push_back(on ? "on-top" : "not-on-top"); }
  std::optional<bool> is_always_on_top() override { return on_top; }
  std::optional<bool> is_visible() override { return visible; }
  std::optional<bool> is_minimized() override { return minimized; }
};

class MainWindowVisibility : public testing::Test {
 protected:
  // These flags outlive a test, so each one ends with all three lowered.
  void TearDown() override {
    quitting_flag = false;
    launch_cancel_flag = false;
    tray_present_flag = false;
  }
};

using Calls = std::vector<std::string>;
// The window is put above the others just for the focus request and released after it, so the
// order matters as much as the set.
const Calls kShown{"show", "unminimize", "on-top", "focus", "not-on-top"};
using Events = std::vector<std::pair<std::string, std::string>>;
const Events kTrue{{"window-visibility", "true"}};
const Events kFalse{{"window-visibility", "false"}};

// Each case sets the window's answers and the flags, runs one operation and compares both the
// requests and the events. While quitting, neither is made.
TEST_F(MainWindowVisibility, OperationsOverWindowStateQuittingAndTray) {
  enum Op { Show, Hide, ShowIfHidden };
  struct Case {
    const char* name;
    Op op;
    // Failed queries count as no reason to act: with both unknown, the show-if-hidden operation
    // does nothing, but a known "minimised" is enough even when visibility is unknown.
    std::optional<bool> visible, minimized;
    bool quitting, tray;
    // Hiding without a tray host expects "minimize", since no tray icon could bring a hidden
    // window back. The page is told "false" in both forms.
    Calls calls;
    Events events;
  };
  const Case cases[] = {
      {"show a visible window again", Show, true, false, false, false, kShown, kTrue},
      {"show a hidden window", Show, false, false, false, true, kShown, kTrue},
      {"show while quitting", Show, false, true, true, true, {}, {}},
      {"hide with a tray host", Hide, true, false, false, true, {"hide"}, kFalse},
      {"hide without a tray host minimises", Hide, true, false, false, false, {"minimize"}, kFalse},
      {"hide while quitting", Hide, true, false, true, true, {}, {}},
      {"if hidden: visible and on screen", ShowIfHidden, true, false, false, true, {}, {}},
      {"if hidden: hidden", ShowIfHidden, false, false, false, true, kShown, kTrue},
      {"if hidden: minimised", ShowIfHidden, true, true, false, false, kShown, kTrue},
      {"if hidden: visibility unknown, minimised", ShowIfHidden, std::nullopt, true, false, false, kShown,
       kTrue},
      {"if hidden: both queries fail", ShowIfHidden, std::nullopt, std::nullopt, false, false, {}, {}},
      {"if hidden: while quitting", ShowIfHidden, false, true, true, false, {}, {}},
  };
  for (const auto& c : cases) {
    FakeWindow window;
    window.visible = c.visible;
    window.minimized = c.minimized;
    // Set anew in each round, because the previous case leaves its own values behind.
    quitting_flag = c.quitting;
    tray_present_flag = c.tray;
    test::RecordingEventSink events;
    switch (c.op) {
      case Show:
        show_main_window(&window, events);
        break;
      case Hide:
        hide_main_window(&window, events);
        break;
      case ShowIfHidden:
        show_main_window_if_hidden(&window, events);
        break;
    }
    EXPECT_EQ(window.calls, c.calls) << c.name;
    EXPECT_EQ(events.events(), c.events) << c.name;
  }
}

TEST_F(MainWindowVisibility, KeepAboveIsLeftToAWindowThePlayerKeepsOnTop) {
  // With on_top true both keep-above requests are left out, as the closing "not-on-top" would take
  // away the player's setting. A failed query is treated like false and gets the full sequence.
  for (auto [on_top, calls] : {std::pair{std::optional<bool>(true), Calls{"show", "unminimize", "focus"}},
                               std::pair{std::optional<bool>(), kShown}}) {
    FakeWindow window;
    window.on_top = on_top;
    test::RecordingEventSink events;
    show_main_window(&window, events);
    EXPECT_EQ(window.calls, calls);
  }
}

// Without a host a hidden window can't be reached any more, so it is shown. That needs a definite
// "not visible": an unknown answer changes nothing, and neither does a host that comes back.
TEST_F(MainWindowVisibility, ATrayHostGoingAwayShowsAHiddenWindow) {
  struct Case {
    const char* name;
    bool present;
    std::optional<bool> visible, minimized;
    bool quitting;
    Calls calls;
    Events events;
  };
  const Case cases[] = {
      {"host gone, window hidden", false, false, false, false, kShown, kTrue},
      {"host gone, window on screen", false, true, false, false, {}, {}},
      {"host gone, window minimised (the taskbar still has it)", false, true, true, false, {}, {}},
      {"host gone, visibility unknown", false, std::nullopt, false, false, {}, {}},
      {"host gone while quitting", false, false, false, true, {}, {}},
      {"host back, window hidden", true, false, false, false, {}, {}},
  };
  for (const auto& c : cases) {
    FakeWindow window;
    window.visible = c.visible;
    window.minimized = c.minimized;
    quitting_flag = c.quitting;
    // Starts at the opposite value, so the check of the flag below proves that the call stored the
    // new one, also while quitting.
    tray_present_flag = !c.present;
    test::RecordingEventSink events;
    on_tray_presence_changed(c.present, &window, events);
    EXPECT_EQ(tray_present_flag.load(), c.present) << c.name;
    EXPECT_EQ(window.calls, c.calls) << c.name;
    EXPECT_EQ(events.events(), c.events) << c.name;
  }
  test::RecordingEventSink events;
  // The host can go away before a window exists; then there is nothing to show and no event to
  // send.
  on_tray_presence_changed(false, nullptr, events);
  EXPECT_TRUE(events.events().empty());
}

// An event would tell the page of a change that no window made.
TEST_F(MainWindowVisibility, NoWindowMeansNoEvent) {
  test::RecordingEventSink events;
  show_main_window(nullptr, events);
  hide_main_window(nullptr, events);
  show_main_window_if_hidden(nullptr, events);
  EXPECT_TRUE(events.events().empty());
}

// The tray menu with a timer the test fires by hand.
struct TrayFixture {
  test::RecordingEventSink events;
  int shown = 0;
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
  std::vector<int> exits;
  // Holds the address of events and callbacks bound to this, so a fixture must stay where it was
  // built.
  TrayMenuActions actions{[this] { ++shown; }, &events,
                          [this](std::chrono::milliseconds delay, std::function<void()> job) {
                            timers.emplace_back(delay, std::move(job));
                          },
                          [this](int code) { exits.push_back(code); }};
};

TEST_F(MainWindowVisibility, TrayQuitTellsThePageAndExitsOnceAfterTheDelay) {
  TrayFixture tray;
  launch_cancel_flag = false;
  // Two presses before the delay is over: each sends the event and starts a timer, yet only one
  // exit may come out of them.
  on_tray_menu_event(kTrayQuitId, tray.actions);
  on_tray_menu_event(kTrayQuitId, tray.actions);
  EXPECT_EQ(tray.events.events(), (Events{{"tray-exit", "null"}, {"tray-exit", "null"}}));
  EXPECT_FALSE(quitting_flag.load()) << "the page gets its time before the launcher quits";
  EXPECT_TRUE(launch_cancel_flag.load()) << "a launch under way stops at the press, not after the delay";
  ASSERT_EQ(tray.timers.size(), 2u);
  EXPECT_EQ(tray.timers[0].first, std::chrono::milliseconds(1500));
  // The first timer raises quitting_flag and asks for exit code 0; the second finds the exit
  // already asked for and does nothing.
  for (auto& timer : tray.timers) timer.second();
  EXPECT_EQ(tray.exits, std::vector<int>{0});
  EXPECT_TRUE(quitting_flag.load());

  // Once the tray has asked for the exit, the item does nothing at all.
  on_tray_menu_event(kTrayQuitId, tray.actions);
  EXPECT_EQ(tray.events.events().size(), 2u);
  EXPECT_EQ(tray.timers.size(), 2u);
}

// The tray's quit ends the launcher whoever raised the quitting flag before
// it or during its delay: the self-update for the restart it is starting
// (lowering it again when that start fails), or the main window's end, which
// asked for the exit already (the shell ends once however often it is asked).
TEST_F(MainWindowVisibility, TrayQuitEndsTheLauncherHoweverTheQuittingFlagStood) {
  const auto nothing = [](TrayFixture&) {};
  const auto raise = [](TrayFixture&) { quitting_flag = true; };
  const struct {
    const char* name;
    // The two hooks run before the press and between the press and the timers, the moments when
    // other code may change quitting_flag.
    std::function<void(TrayFixture&)> before_press, during_delay;
    // The last case expects {0, 0}: the window's end asks once and the tray's timer asks again.
    // The tray asks once for its own part and doesn't take a raised quitting_flag as proof that an
    // exit is coming.
    std::vector<int> exits;
  } cases[] = {
      {"a failed restart of the update around the press", raise, [](TrayFixture&) { quitting_flag = false; }, {0}},
      {"the update's restart during the delay", nothing, raise, {0}},
      {"the main window's end during the delay", nothing,
       [](TrayFixture& tray) { on_run_event({RunEventKind::WindowDestroyed, "main"}, tray.actions.request_exit); },
       {0, 0}},
  };
  for (const auto& c : cases) {
    // The previous case ends with the flag raised.
    quitting_flag = false;
    // A new fixture for each case, so that an exit asked for in one is not carried into the next.
    TrayFixture tray;
    c.before_press(tray);
    on_tray_menu_event(kTrayQuitId, tray.actions);
    EXPECT_EQ(tray.events.events(), (Events{{"tray-exit", "null"}})) << c.name;
    // Holds for the first case too, where quitting_flag is already up at the press: it must not
    // swallow the quit.
    EXPECT_EQ(tray.timers.size(), 1u) << c.name;
    c.during_delay(tray);
    for (auto& timer : tray.timers) timer.second();
    EXPECT_EQ(tray.exits, c.exits) << c.name;
    EXPECT_TRUE(quitting_flag.load()) << c.name;
  }
}

TEST_F(MainWindowVisibility, TrayOpenShowsTheWindowAndOtherIdsDoNothing) {
  TrayFixture tray;
  on_tray_menu_event(kTrayOpenId, tray.actions);
  // An unknown id is ignored; the checks below would show it as a second opening, an event or a
  // timer.
  on_tray_menu_event("tray-other", tray.actions);
  EXPECT_EQ(tray.shown, 1);
  EXPECT_TRUE(tray.events.events().empty());
  EXPECT_TRUE(tray.timers.empty());
}

}  // namespace
}  // namespace zelvik

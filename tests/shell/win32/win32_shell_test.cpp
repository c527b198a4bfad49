#include "shell/win32/win32_shell.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/runtime/event_relay.hpp"
#include "shell/model/bridge_script.hpp"
#include "shell/win32/main_thread.hpp"
#include "support/webview/stand_in_shell.hpp"
#include "support/webview/webview_stand_in.hpp"

namespace zelvik {
namespace {

using test::StandInEnvironment;
using test::StandInResourceArgs;
using test::StandInWebView;

// No slash at the end: the tests append paths that begin with one.
constexpr const char* kPage = "http://zelvik.localhost";

using test::answer_of;
using test::StandInRun;

const AppContext& context() { return test::stand_in_context(); }

TEST(Win32Shell, TheViewFillsTheWindowFollowsItsSizeAndEverythingTakenIsReleasedOnClose) {
  StandInRun run;
  run.run([&](Win32Shell& shell, StandInWebView& view) {
    auto& controller = run.environment.controller;
    EXPECT_EQ(controller.parent, shell.main_window());
    RECT client{};
    GetClientRect(shell.main_window(), &client);
    RECT place = shell.view_bounds();
    EXPECT_TRUE(EqualRect(&controller.bounds, &place));
    // Opened at the definition's size at the monitor's scale, in the middle of its work area.
    const UINT dpi = GetDpiForWindow(shell.main_window());
    // The expected size follows the DPI of the window's own monitor, so the test holds at whatever
    // scale the desktop uses.
    const SIZE inner = Win32Shell::inner_size_at(context().main_window, dpi);
    EXPECT_EQ(client.right, inner.cx);
    EXPECT_EQ(client.bottom, inner.cy);
    RECT at{};
    GetWindowRect(shell.main_window(), &at);
    MONITORINFO monitor{};
    // GetMonitorInfoW fails unless the size is filled in first.
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(shell.main_window(), MONITOR_DEFAULTTOPRIMARY), &monitor));
    // The sums are twice the centres, which avoids halving. A window 1000 wide on a work area of 0
    // to 1920 sits at 460 to 1460, and both sums are 1920; an odd difference in width cannot be
    // split evenly, hence the one pixel allowed.
    EXPECT_LE(std::abs((at.left + at.right) - (monitor.rcWork.left + monitor.rcWork.right)), 1);
    EXPECT_LE(std::abs((at.top + at.bottom) - (monitor.rcWork.top + monitor.rcWork.bottom)), 1);
    // Never smaller than the definition's minimum.
    SetWindowPos(shell.main_window(), nullptr, 0, 0, 100, 100, SWP_NOZORDER | SWP_NOMOVE);
    // SetWindowPos sends its size messages before it returns, so the result can be read without
    // pumping.
    GetClientRect(shell.main_window(), &client);
    // The minimum is in logical pixels too: 760 by 440 at 96 DPI is 1140 by 660 at 144.
    EXPECT_EQ(client.right, LONG(std::lround(760 * dpi / 96.0)));
    EXPECT_EQ(client.bottom, LONG(std::lround(440 * dpi / 96.0)));
    // At a high scale the minimum can still win over this size (at 120 DPI the 760 becomes 950),
    // so the check below compares the view with the shell's own bounds and not with 900 by 700.
    SetWindowPos(shell.main_window(), nullptr, 0, 0, 900, 700, SWP_NOZORDER | SWP_NOMOVE);
    GetClientRect(shell.main_window(), &client);
    place = shell.view_bounds();
    EXPECT_TRUE(EqualRect(&controller.bounds, &place));
    EXPECT_EQ(view.source, std::string(kPage) + "/index.html");
    EXPECT_EQ(view.filters, std::vector<std::string>{std::string(kPage) + "/*"});
    // Asserted, because the next line indexes the list.
    ASSERT_EQ(view.scripts.size(), 1u);
    EXPECT_EQ(view.scripts[0], kBridgeScript);
    EXPECT_FALSE(view.settings.values["dev_tools"]);
    EXPECT_FALSE(view.settings.values["zoom"]);
    EXPECT_FALSE(view.settings.values["context_menu"]);
    wchar_t title[64] = {};
    GetWindowTextW(shell.main_window(), title, 64);
    EXPECT_STREQ(title, L"Зельвик РП");
    EXPECT_NE(SendMessageW(shell.main_window(), WM_GETICON, ICON_BIG, 0), 0);
    const LONG_PTR style = GetWindowLongPtrW(shell.main_window(), GWL_STYLE);
    EXPECT_TRUE(style & WS_THICKFRAME);  // resizable, with the system's frame shadow
    EXPECT_TRUE(GetWindowLongPtrW(shell.main_window(), GWL_EXSTYLE) & WS_EX_APPWINDOW);  // a taskbar button
    // Frameless: the page fills the whole window.
    RECT outer{};
    GetWindowRect(shell.main_window(), &outer);
    // Equal sizes mean that no caption or border is taken off the client area, although the style
    // above has a sizing frame.
    EXPECT_EQ(client.right, outer.right - outer.left);
    EXPECT_EQ(client.bottom, outer.bottom - outer.top);
  });
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.environment.user_data_folder, L"C:\\stand-in-data");
  auto& environment = run.environment;
  // From here on the shell is finished. A count that is not zero would be a reference it took and
  // never gave back, and a handler still set would be a callback into a shell that has ended.
  EXPECT_TRUE(environment.controller.closed);
  EXPECT_EQ(environment.references(), 0u);
  EXPECT_EQ(environment.controller.references(), 0u);
  EXPECT_EQ(environment.controller.view.references(), 0u);
  EXPECT_EQ(environment.controller.view.settings.references(), 0u);
  EXPECT_EQ(environment.controller.view.on_request, nullptr);
  EXPECT_EQ(environment.controller.view.on_navigation, nullptr);
  EXPECT_EQ(environment.controller.view.on_new_window, nullptr);
  EXPECT_EQ(environment.controller.view.on_content, nullptr);
  for (auto& response : environment.responses) EXPECT_EQ(response.references(), 0u);
  // Requests are counted with their inner request and deferral, since each of the three holds
  // references of its own.
  for (auto& request : environment.controller.view.requests) {
    EXPECT_EQ(request.references(), 0u);
    EXPECT_EQ(request.request.references(), 0u);
    EXPECT_EQ(request.deferral.references(), 0u);
  }
}

TEST(Win32Shell, EveryAssetIsServedWithItsTypeAndThePolicyAndAnUnknownPathIsNotFound) {
  StandInRun run;
  run.run([&](Win32Shell&, StandInWebView& view) {
    for (const auto& asset : context().assets.rows) {
      SCOPED_TRACE(std::string(asset.path));
      const auto& answer = answer_of(view.request(std::string(kPage) + std::string(asset.path)));
      EXPECT_EQ(answer.status, 200);
      EXPECT_EQ(answer.header("Content-Type"), asset.mime);
      // The page must receive the unpacked bytes, so the length is compared with the unpacked
      // size.
      EXPECT_EQ(answer.body.size(), asset.unpacked_size);
      EXPECT_NE(answer.header("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);
    }
    // The query and the fragment take no part in finding the asset: this is answered as "/", with
    // the HTML document.
    const auto& document = answer_of(view.request(std::string(kPage) + "/?from=start#top"));
    EXPECT_EQ(document.header("Content-Type"), "text/html");
    const auto& missing = answer_of(view.request(std::string(kPage) + "/assets/none.js"));
    EXPECT_EQ(missing.status, 404);
    // The policy goes out with the error answer as well, not only with assets that exist.
    EXPECT_NE(missing.header("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
  });
}

TEST(Win32Shell, ABridgeCallRoundTripsThroughTheDispatcherAndOnlyFromThePage) {
  StandInRun run;
  // Puts the real dispatcher behind the bridge. The hook and the command bodies have to be in
  // place before run(), as the body starts calling at once.
  run.hooks.invoke = invoke_handler;
  register_command_bodies(command_dispatcher());
  run.run([&](Win32Shell&, StandInWebView& view) {
    const std::string call = std::string(kPage) + "/__zelvik/invoke";
    const auto& version = answer_of(view.request(call, "POST", R"({"cmd":"app_version","args":{}})"));
    EXPECT_EQ(version.status, 200);
    EXPECT_EQ(version.header("Content-Type"), "application/json");
    EXPECT_EQ(version.body, R"({"ok":"1.0.6"})");
    const auto& refused = answer_of(view.request(call, "POST", R"({"cmd":"format_disk","args":{}})"));
    // A command the dispatcher does not know is answered in the JSON body under "err", while the
    // wrong HTTP method below is told by the status.
    EXPECT_EQ(refused.body, R"({"err":"Command format_disk not allowed by ACL"})");
    const auto& not_a_post = answer_of(view.request(call, "GET"));
    EXPECT_EQ(not_a_post.status, 400);
    // The view shows something else than the page: nothing may be called.
    ASSERT_TRUE(view.navigate("about:blank"));
    // The same call succeeded a moment ago; only the view's address has changed, and the refusal
    // reads like the one for an unknown command.
    const auto& stranger = answer_of(view.request(call, "POST", R"({"cmd":"app_version","args":{}})"));
    EXPECT_EQ(stranger.body, R"({"err":"Command app_version not allowed by ACL"})");
    // The event channel gives a stranger an empty batch instead of holding its request open.
    const auto& events = answer_of(view.request(std::string(kPage) + "/__zelvik/events", "POST"));
    EXPECT_EQ(events.body, "[]");
  });
}

TEST(Win32Shell, EventsReachThePageInOrderAndAnAnswerNeverOvertakesThemEventsQueuedBeforeIt) {
  StandInRun run;
  // Resolves inside the call itself, so a delay seen below comes from the shell's ordering and not
  // from the command.
  run.hooks.invoke = [](CommandCall call) {
    call.reply->resolve("7");
    return true;
  };
  run.run([&](Win32Shell&, StandInWebView& view) {
    const std::string call = std::string(kPage) + "/__zelvik/invoke";
    const std::string events = std::string(kPage) + "/__zelvik/events";
    answer_of(view.request(call, "POST", R"({"cmd":"event:listen","args":{"event":"x"}})"));
    // This poll is already waiting when the events are emitted, so the first event completes it
    // alone and the second has to wait for another poll.
    auto& first = view.request(events, "POST");
    app_events().emit("x", "1");
    app_events().emit("x", "2");
    EXPECT_EQ(answer_of(first).body, R"([["x","1"]])");
    // Nothing stands on the channel now: "2" and "3" wait, and so does an answer behind them.
    app_events().emit("x", "3");
    auto& held = view.request(call, "POST", R"({"cmd":"app_version","args":{}})");
    bool marker = false;
    // Queued behind the call's own work: once the marker is set, the main thread has had its
    // chance to answer, and an open deferral means that the answer is held, not merely late.
    run_on_main([&] { marker = true; });
    test::pump_messages_until([&] { return marker; }, "the main thread's job after the held answer");
    // Zero stands for not completed yet; completed deferrals carry numbers that grow in the order
    // of completion.
    EXPECT_EQ(held.deferral.completed_as, 0);
    auto& second = view.request(events, "POST");
    // The new poll takes the waiting events out, and that lets the held answer follow.
    const auto& batch = answer_of(second);
    answer_of(held);
    EXPECT_NE(batch.body.find(R"(["x","3"])"), std::string::npos);
    EXPECT_LT(second.deferral.completed_as, held.deferral.completed_as);
    // The resolved text is placed in the answer as JSON, so "7" arrives as a number and not as a
    // string.
    EXPECT_EQ(held.response->body, R"({"ok":7})");
  });
}

TEST(Win32Shell, TheGuardKeepsTheWindowOnThePageAndSendsWebLinksOutside) {
  struct Case {
    const char* url;
    // What navigate() must return: whether the view itself may go there.
    bool allowed;
    // Whether the link is handed to the outside. No row has both flags set, and a row with neither
    // is simply dropped.
    bool opened;
  };
  // The blank page is matched exactly, so a fragment on it is refused. Another port is another
  // origin, so the page's own host with 8080 counts as an outside link.
  const Case cases[] = {
      {"http://zelvik.localhost/index.html?x=1#y", true, false},
      {"about:blank", true, false},
      {"about:blank#top", false, false},
      {"about:config", false, false},
      {"file:///C:/Windows/win.ini", false, false},
      {"javascript:alert(1)", false, false},
      {"data:text/html,hi", false, false},
      {"zelvik://localhost/index.html", false, false},
      {"http://zelvik.localhost:8080/", false, true},
      {"https://zelvikrp.ru/news", false, true},
  };
  StandInRun run;
  run.run([&](Win32Shell&, StandInWebView& view) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.url);
      // Emptied for each case, so the list compared below holds this link or nothing.
      run.opened_outside.clear();
      EXPECT_EQ(view.navigate(c.url), c.allowed);
      test::run_queued_jobs();  // a link goes outside from the loop, after the handler
      EXPECT_EQ(run.opened_outside, c.opened ? std::vector<std::string>{c.url} : std::vector<std::string>{});
      // Returns to the page, so that the next case starts from there even after the blank page was
      // allowed.
      view.navigate(std::string(kPage) + "/index.html");
    }
  });
}

TEST(Win32Shell, ANewWindowOpensOutsideAndNothingInside) {
  StandInRun run;
  run.run([&](Win32Shell&, StandInWebView& view) {
    // "Handled" keeps the view from opening a window of its own, so it must be set for refused
    // links too.
    EXPECT_TRUE(view.open_window("https://zelvikrp.ru/rules").handled);
    EXPECT_TRUE(view.open_window("javascript:alert(1)").handled);
    EXPECT_TRUE(view.open_window(std::string(kPage) + "/index.html").handled);
    // Links go out from queued jobs; they have to run before the body ends for the list to be
    // complete below.
    test::run_queued_jobs();
  });
  EXPECT_EQ(run.opened_outside, std::vector<std::string>{"https://zelvikrp.ru/rules"});
}

// The last resort of a link: one window "external" of the same runtime,
// without the page's bridge or guard, reused by the next link; it takes the
// place the system suggests on a change of scale.
TEST(Win32Shell, TheExternalWindowShowsTheLinkAndTheNextLinkInTheSameWindow) {
  StandInRun run;
  run.run([&](Win32Shell& shell, StandInWebView&) {
    ASSERT_TRUE(shell.open_external_window(*parse_link("https://zelvikrp.ru/rules")));
    // The runtime hands the window's view over later, through the loop.
    auto& more = run.environment.more_controllers;
    // Waits for the address as well as the controller, because the controller exists before its
    // view has been sent anywhere.
    ASSERT_TRUE(test::pump_messages_until([&] { return !more.empty() && !more.front().view.source.empty(); },
                                          "the link in the window \"external\""));
    ASSERT_EQ(more.size(), 1u);
    auto& external = more.front();
    EXPECT_EQ(external.parent, shell.external_window());
    EXPECT_NE(shell.external_window(), shell.main_window());
    EXPECT_EQ(external.view.source, "https://zelvikrp.ru/rules");
    EXPECT_TRUE(external.view.filters.empty());
    EXPECT_TRUE(external.view.scripts.empty());
    EXPECT_EQ(external.view.on_navigation, nullptr);
    wchar_t title[64] = {};
    GetWindowTextW(shell.external_window(), title, 64);
    // The title is the link's host, without scheme or path.
    EXPECT_STREQ(title, L"zelvikrp.ru");
    RECT client{};
    GetClientRect(shell.external_window(), &client);
    EXPECT_EQ(external.bounds.right, client.right);
    // 1060 logical pixels wide: 1590 at 144 DPI.
    EXPECT_EQ(client.right, LONG(std::lround(1060 * GetDpiForWindow(shell.external_window()) / 96.0)));
    // Moved to a monitor of another scale: the system's suggested place, the view following.
    RECT suggested{40, 30, 40 + 900, 30 + 600};
    // The message carries the new DPI in both halves of wParam and a pointer to the suggested
    // rectangle in lParam. SendMessageW returns only after it is handled, so pointing at a local
    // is fine.
    SendMessageW(shell.external_window(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                 reinterpret_cast<LPARAM>(&suggested));
    RECT moved{};
    GetWindowRect(shell.external_window(), &moved);
    EXPECT_TRUE(EqualRect(&moved, &suggested));
    GetClientRect(shell.external_window(), &client);
    EXPECT_EQ(external.bounds.right, client.right);
    EXPECT_EQ(external.bounds.bottom, client.bottom);

    ASSERT_TRUE(shell.open_external_window(*parse_link("https://zelvikrp.ru/news")));
    ASSERT_TRUE(test::pump_messages_until([&] { return external.view.source == "https://zelvikrp.ru/news"; },
                                          "the second link in the window \"external\""));
    // Still one controller: the second link navigated the existing view.
    EXPECT_EQ(run.environment.more_controllers.size(), 1u);
    // Destruction is synchronous on the window's own thread, so the releases can be checked at
    // once.
    DestroyWindow(shell.external_window());
    EXPECT_TRUE(external.closed);
    EXPECT_EQ(external.references(), 0u);
    EXPECT_EQ(external.view.references(), 0u);
    EXPECT_EQ(shell.external_window(), nullptr);
  });
}

// The scale is DPI over 96: at 144 it is 1.5, which turns 1000 by 600 into 1500 by 900. No window
// is needed for this.
TEST(Win32Shell, TheInnerSizeIsTheDefinitionsLogicalPixelsAtTheMonitorsScale) {
  const WindowDefinition& def = context().main_window;
  const SIZE at_100 = Win32Shell::inner_size_at(def, 96);
  const SIZE at_150 = Win32Shell::inner_size_at(def, 144);
  EXPECT_EQ(at_100.cx, 1000);
  EXPECT_EQ(at_100.cy, 600);
  EXPECT_EQ(at_150.cx, 1500);
  EXPECT_EQ(at_150.cy, 900);
}

}  // namespace
}  // namespace zelvik

// The Windows program's own page in a real Chromium: the tests' copy of the
// program, its web view backed by a headless Chromium on the Linux side
// (support/chromium_web_view.hpp), so that the page's own scripts run: the
// bridge placed at document creation, its calls posted to the shell, its
// events' long poll held by a deferral. The evidence: the page's own text
// read from its DOM, its console, and a picture of each screen.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/utf8_path.hpp"
#include "commands/server_build_fixture.hpp"
#include "support/automated_launcher.hpp"
#include "support/chromium_relay.hpp"
#include "support/fake_site.hpp"
#include "support/temp_dir.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kScreen = "document.querySelector('.app > .screen')";

// The page's own text and console, for a failure's message.
std::string page_state(test::ChromiumRelay& chromium) {
  const auto text = chromium.evaluate("document.body ? document.body.innerText.slice(0, 600) : '(no body)'");
  std::string all = "page: " + (text ? text->dump() : text.error()) + "\nconsole:";
  for (const auto& line : chromium.console_errors()) all += "\n  " + line;
  return all;
}

// Typed as a player types: the field focused, the text inserted, Enter pressed.
void type_into(test::ChromiumRelay& chromium, const std::string& selector, const std::string& text) {
  ASSERT_TRUE(chromium.evaluate("document.querySelector('" + selector + "').focus(); true")) << selector;
  ASSERT_TRUE(chromium.owner().call_and_wait("Input.insertText", {{"text", text}})) << selector;
}
void press_enter(test::ChromiumRelay& chromium) {
  for (const char* type : {"keyDown", "keyUp"}) {
    json key = {{"type", type}, {"key", "Enter"}, {"code", "Enter"}, {"windowsVirtualKeyCode", 13}};
    if (std::string(type) == "keyDown") key["text"] = "\r";
    ASSERT_TRUE(chromium.owner().call_and_wait("Input.dispatchKeyEvent", key));
  }
}

TEST(WindowsEvening, ThePageBootsInChromiumItsSignInFormSignsInAndItsCallsAndEventsReachTheShell) {
  test::ServerBuildWorld world;
  const test::FakeMember member{
      "Зельвик", "пароль-1", {11, "Zelvik_Player", "6f0c2a3b-77"}, "tok-chromium-2fa", "246810"};
  world.server.add_member(member);
  test::FakeSite site;
  site.server().serve("/api/launcher/check_version", test::Reply::json(R"({"update_available":false})"));
  test::TempDir dir;
  test::ChromiumRelay chromium(dir / "chromium-profile");
  ASSERT_TRUE(chromium.ready()) << chromium.failure();
  const fs::path settings = dir / "session.json";
  test::AutomationSettings session{world.home.home(), world.home.root() / "data",
                                   test::live_http_test_settings()};
  session.chromium_relay = chromium.port();
  test::write_automation_settings(settings, session);
  test::AutomatedLauncher launcher(utf8_path(ZELVIK_AUTOMATION_LAUNCHER), settings);
  ASSERT_TRUE(launcher.ready()) << "the window came up";
  const fs::path pictures = test::test_artifacts_folder();

  // The start flow reaches the sign-in screen through the page's own calls.
  ASSERT_TRUE(chromium.wait_until(std::string(kScreen) + "?.classList.contains('auth-screen')", 120s))
      << page_state(chromium);
  EXPECT_TRUE(chromium.screenshot(pictures / "1-sign-in.png"));
  EXPECT_EQ(*chromium.evaluate("location.href"), json("http://zelvik.localhost/index.html"));
  EXPECT_EQ(*chromium.evaluate("typeof window.__ZELVIK__.invoke"), json("function"))
      << "the bridge, placed first";

  // A call's body reaches the shell whole: Cyrillic text and 1 MiB of arguments.
  const auto version = chromium.evaluate(
      "window.__ZELVIK__.invoke('app_version', {pad: 'я'.repeat(524288)}).then((v) => ({ok: v}), (e) => "
      "({err: "
      "String(e)}))");
  ASSERT_TRUE(version) << version.error();
  EXPECT_EQ(*version, json({{"ok", "1.0.6"}})) << page_state(chromium);

  // The sign-in form, typed as a player types, asks for the one-time code, then takes it.
  type_into(chromium, "input[autocomplete=username]", member.login);
  type_into(chromium, "input[autocomplete=current-password]", member.password);
  press_enter(chromium);
  ASSERT_TRUE(chromium.wait_until("document.querySelector('input[autocomplete=one-time-code]')"))
      << page_state(chromium);
  EXPECT_TRUE(chromium.screenshot(pictures / "2-two-factor.png"));
  type_into(chromium, "input[autocomplete=one-time-code]", *member.otp);
  press_enter(chromium);
  ASSERT_TRUE(chromium.wait_until(std::string(kScreen) + "?.classList.contains('main-screen')", 60s))
      << page_state(chromium);
  EXPECT_TRUE(chromium.wait_until("document.body.innerText.includes('Zelvik_Player')"))
      << page_state(chromium);
  EXPECT_TRUE(chromium.screenshot(pictures / "3-main.png"));

  // The events flow to the page's own listeners, through its held request:
  // a start asked for reports its first stage (the server's build is not published here).
  ASSERT_TRUE(chromium.evaluate(
      "window.heard = []; window.__ZELVIK__.listen('launch-progress', (e) => window.heard.push(e.payload))"
      ".then(() => { window.played = window.__ZELVIK__.invoke('play').catch(String); return true; })"));
  EXPECT_TRUE(chromium.wait_until("window.heard.length > 0")) << page_state(chromium);
  EXPECT_EQ(chromium.evaluate("window.heard[0].stage").value_or("none"), json("auth"))
      << page_state(chromium);
  EXPECT_TRUE(chromium.screenshot(pictures / "4-play-bar.png"));
  EXPECT_EQ(chromium.console_errors(), std::vector<std::string>{});

  // A reload: the new page's bridge and listeners are served (the old page's
  // standing request dropped), the session kept.
  ASSERT_TRUE(chromium.evaluate("setTimeout(() => location.reload(), 0); true"));
  ASSERT_TRUE(chromium.wait_until("document.readyState === 'complete' && !window.heard", 30s))
      << page_state(chromium);
  ASSERT_TRUE(chromium.wait_until(std::string(kScreen) + "?.classList.contains('main-screen')", 60s))
      << page_state(chromium);
  // Its one standing request for events is held past 30 s, then answered:
  // the bridge asks again only after an answer, so a request the engine
  // gave up on would leave the listener deaf.
  ASSERT_TRUE(chromium.evaluate(
      "window.heard = []; window.__ZELVIK__.listen('launch-progress', (e) => window.heard.push(e.payload))"
      ".then(() => { window.listening = performance.now(); return true; })"));
  ASSERT_TRUE(chromium.wait_until("performance.now() - window.listening > 31000", 45s));
  EXPECT_EQ(chromium.evaluate("window.heard.length").value_or(-1), json(0));
  ASSERT_TRUE(chromium.evaluate("window.played = window.__ZELVIK__.invoke('play').catch(String); true"));
  EXPECT_TRUE(chromium.wait_until("window.heard.length > 0")) << "the new page's listener\n"
                                                              << page_state(chromium);

  // An inline script the page's policy refuses: it never runs, and the engine says why.
  EXPECT_EQ(
      chromium
          .evaluate(
              "(() => { const s = document.createElement('script'); s.textContent = 'window.inline = 1';"
              " document.head.append(s); return window.inline === undefined; })()")
          .value_or(false),
      json(true));
  std::vector<std::string> errors;
  for (int look = 0; look < 2 && errors.empty(); ++look) {
    chromium.wait_until("true");  // a round trip: the console's lines came before its answer
    errors = chromium.console_errors();
  }
  ASSERT_EQ(errors.size(), 1u) << page_state(chromium);
  EXPECT_NE(errors[0].find("Content Security Policy"), std::string::npos) << errors[0];
}

}  // namespace
}  // namespace zelvik

// The Windows program's own page in a real Chromium: the tests' copy of the
// program, its web view backed by a headless Chromium on the Linux side
// (support/webview/chromium_web_view.hpp), so that the page's own scripts run: the
// bridge placed at document creation, its calls posted to the shell, its
// events' long poll held by a deferral. The evidence: the page's own text
// read from its DOM, its console, and a picture of each screen.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/windows/evening_world.hpp"
#include "app/windows/installed_launcher.hpp"
#include "base/utf8_path.hpp"
#include "commands/server_build_fixture.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/game/profiles/profile_dir.hpp"
#include "engine/online/modpack/mod_sync.hpp"
#include "support/files/temp_dir.hpp"
#include "support/process/spawned_process.hpp"
#include "support/services/fake_site.hpp"
#include "support/webview/automated_launcher.hpp"
#include "support/webview/chromium_relay.hpp"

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

size_t count_of(const std::string& text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Pressed as a player presses: the mouse over the middle of the element
// `find` (an expression of the page) gives, down and up, once it is there.
void click_found(test::ChromiumRelay& chromium, const std::string& find, const std::string& what) {
  const std::string where =
      "(() => { const b = " + find +
      "; if (!b || b.disabled) return null; b.scrollIntoView({block: 'nearest'}); const r = "
      "b.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()";
  ASSERT_TRUE(chromium.wait_until(where)) << "no " << what << "\n" << page_state(chromium);
  const auto at = chromium.evaluate(where);
  ASSERT_TRUE(at && at->is_array()) << "no " << what << "\n" << page_state(chromium);
  for (const char* type : {"mousePressed", "mouseReleased"}) {
    ASSERT_TRUE(chromium.owner().call_and_wait(
        "Input.dispatchMouseEvent",
        {{"type", type}, {"x", (*at)[0]}, {"y", (*at)[1]}, {"button", "left"}, {"clickCount", 1}}));
  }
}

// The first element of `selector` whose text is `text`.
std::string by_text(const std::string& selector, const std::string& text) {
  return "[...document.querySelectorAll(" + json(selector).dump() +
         ")].find((e) => e.innerText.trim() === " + json(text).dump() + ")";
}

void click_button(test::ChromiumRelay& chromium, const std::string& text) {
  click_found(chromium, by_text("button", text), "button " + text);
}

// The settings window's row titled `title`.
std::string settings_row(const std::string& title) {
  return by_text(".settings-window h3", title) + "?.closest('.set-row')";
}

void press_key(test::ChromiumRelay& chromium, const std::string& key, int code) {
  for (const char* type : {"keyDown", "keyUp"}) {
    ASSERT_TRUE(chromium.owner().call_and_wait(
        "Input.dispatchKeyEvent",
        {{"type", type}, {"key", key}, {"code", key}, {"windowsVirtualKeyCode", code}}));
  }
}

void open_from_profile_menu(test::ChromiumRelay& chromium, const std::string& item) {
  click_found(chromium, "document.querySelector('.profile-button')", "the profile button");
  click_found(chromium, by_text(".menu [role=menuitem]", item), "the profile menu's " + item);
}

// Signs in through the sign-in form, as a player: the login, the password, the one-time code.
void sign_in_through_the_form(test::ChromiumRelay& chromium, const test::FakeMember& member,
                              const std::filesystem::path& pictures) {
  ASSERT_TRUE(chromium.wait_until(std::string(kScreen) + "?.classList.contains('auth-screen')", 120s))
      << page_state(chromium);
  EXPECT_TRUE(chromium.screenshot(pictures / "1-sign-in.png"));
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

  // The start flow reaches the sign-in screen through the page's own calls; the
  // bridge was placed first; a call's body reaches the shell whole (Cyrillic
  // text and 1 MiB of arguments); the sign-in form signs in.
  ASSERT_TRUE(chromium.wait_until(std::string(kScreen) + "?.classList.contains('auth-screen')", 120s))
      << page_state(chromium);
  EXPECT_EQ(*chromium.evaluate("location.href"), json("http://zelvik.localhost/index.html"));
  EXPECT_EQ(*chromium.evaluate("typeof window.__ZELVIK__.invoke"), json("function"));
  const auto version = chromium.evaluate(
      "window.__ZELVIK__.invoke('app_version', {pad: 'я'.repeat(524288)}).then((v) => ({ok: v}), (e) => "
      "({err: "
      "String(e)}))");
  ASSERT_TRUE(version) << version.error();
  EXPECT_EQ(*version, json({{"ok", "1.0.6"}})) << page_state(chromium);
  ASSERT_NO_FATAL_FAILURE(sign_in_through_the_form(chromium, member, pictures));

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

  // A double click on a drag region of the page's own bar reaches the window: it maximises, then comes back.
  const auto region = chromium.evaluate(
      "(() => { for (const e of document.querySelectorAll('[data-zelvik-drag-region]')) { const r = "
      "e.getBoundingClientRect(); for (let x = r.left + 2; x < r.right; x += 7) { const y = r.top + r.height "
      "/ 2;"
      " if (document.elementFromPoint(x, y) === e) return [x, y]; } } return null; })()");
  ASSERT_TRUE(region && region->is_array()) << "no bare spot of a drag region\n" << page_state(chromium);
  const auto double_click = [&] {
    for (int clicks : {1, 2}) {
      for (const char* type : {"mousePressed", "mouseReleased"}) {
        ASSERT_TRUE(chromium.owner().call_and_wait("Input.dispatchMouseEvent", {{"type", type},
                                                                                {"x", (*region)[0]},
                                                                                {"y", (*region)[1]},
                                                                                {"button", "left"},
                                                                                {"clickCount", clicks}}));
      }
    }
  };
  ASSERT_FALSE(IsZoomed(launcher.main_window()));
  // The restored view: the client area less the window's resizing border.
  const json restored_width = chromium.evaluate("window.innerWidth").value_or(json());
  ASSERT_TRUE(restored_width.is_number()) << page_state(chromium);
  ASSERT_NO_FATAL_FAILURE(double_click());
  ASSERT_TRUE(chromium.wait_until("window.innerWidth > " + restored_width.dump(), 30s))
      << "the page's view follows the maximised window";
  EXPECT_TRUE(IsZoomed(launcher.main_window()));
  EXPECT_TRUE(chromium.screenshot(pictures / "4-maximised.png"));
  ASSERT_NO_FATAL_FAILURE(double_click());
  ASSERT_TRUE(chromium.wait_until("window.innerWidth === " + restored_width.dump(), 30s))
      << "the page's view back at the restored window's size, " << restored_width;
  EXPECT_FALSE(IsZoomed(launcher.main_window()));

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

  // The main window stays on the page: a navigation to another origin is
  // cancelled and its link handed to the desktop, as are a link that opens a
  // new window and the page's own "Сайт"; the page goes on answering.
  ASSERT_TRUE(chromium.evaluate(
      "setTimeout(() => { location.href = 'https://elsewhere.example/away?q=1'; }, 0); true"));
  EXPECT_EQ(launcher.wait_for_opened_link(0).value_or("none"), "https://elsewhere.example/away?q=1");
  ASSERT_TRUE(chromium.evaluate(
      "(() => { const a = document.createElement('a'); a.href = 'https://elsewhere.example/new'; a.target = "
      "'_blank'; a.textContent = 'наружу'; a.style = 'position: fixed; left: 300px; top: 300px; z-index: "
      "99999'; document.body.append(a); return true; })()"));
  for (const char* type : {"mousePressed", "mouseReleased"}) {
    ASSERT_TRUE(chromium.owner().call_and_wait(
        "Input.dispatchMouseEvent",
        {{"type", type}, {"x", 310}, {"y", 305}, {"button", "left"}, {"clickCount", 1}}));
  }
  EXPECT_EQ(launcher.wait_for_opened_link(1).value_or("none"), "https://elsewhere.example/new");
  ASSERT_NO_FATAL_FAILURE(click_button(chromium, "Сайт"));
  EXPECT_EQ(launcher.wait_for_opened_link(2).value_or("none"), "https://zelvikrp.ru/");
  EXPECT_EQ(*chromium.evaluate("location.href"), json("http://zelvik.localhost/index.html"));
  EXPECT_TRUE(chromium.wait_until(std::string(kScreen) + "?.classList.contains('main-screen')"))
      << page_state(chromium);
  const auto answered = chromium.evaluate("window.__ZELVIK__.invoke('app_version').catch(String)");
  EXPECT_EQ(answered.value_or(json()), json("1.0.6")) << page_state(chromium);
}

}  // namespace
}  // namespace zelvik

namespace zelvik {
namespace {

TEST(WindowsEvening, InChromiumThePagesOwnPlayButtonStartsTheGameAndItsSettingsSignOutAndUpdateScreenFinishTheEvening) {
  test::EveningWorld evening;
  test::TempDir dir;
  test::ChromiumRelay chromium(dir / "chromium-profile");
  ASSERT_TRUE(chromium.ready()) << chromium.failure();
  const fs::path exe = dir / "install" / "zelvik-launcher.exe";
  ASSERT_TRUE(test::install_launcher_trusting_test_key(exe)) << "the program holds its update key once";
  const fs::path settings = dir / "session.json";
  test::AutomationSettings session{evening.world.home.home(), evening.world.home.root() / "data",
                                   test::live_http_test_settings()};
  session.chromium_relay = chromium.port();
  test::write_automation_settings(settings, session);
  test::AutomatedLauncher launcher(exe, settings);
  ASSERT_TRUE(launcher.ready()) << "the window came up";
  const fs::path pictures = test::test_artifacts_folder();
  ASSERT_NO_FATAL_FAILURE(sign_in_through_the_form(chromium, evening.member, pictures));

  // The game prints 4,000 lines, 300 at a time with 75 ms between (at most
  // 4,000 a second: the launcher keeps up to 800 lines between its batches,
  // every 120 ms, and drops the oldest past that), then waits at its gate.
  constexpr int kLines = 4000;
  const fs::path profile = profile_dir(kServerProfileId);
  std::string script;
  for (int i = 1; i <= kLines; ++i) {
    script += "print fixture-line " + std::to_string(i) + "\n";
    if (i % 300 == 0) script += "sleep 75\n";
  }
  test::write_file(profile / "fixture-game.txt", script + "wait gate-1\nexit 0\n");
  ASSERT_TRUE(chromium.evaluate(
      "window.lines = []; window.stages = []; window.visibility = []; Promise.all(["
      "window.__ZELVIK__.listen('window-visibility', (e) => window.visibility.push(e.payload)),"
      "window.__ZELVIK__.listen('game-log', (e) => { if (!window.firstLine) window.firstLine = "
      "performance.now();"
      " window.lastLine = performance.now(); window.lines.push(...e.payload); }),"
      "window.__ZELVIK__.listen('launch-progress', (e) => window.stages.push(e.payload.stage))]).then(() => "
      "true)"));
  ASSERT_NO_FATAL_FAILURE(click_button(chromium, "ИГРАТЬ"));
  ASSERT_TRUE(chromium.wait_until("window.stages.includes('launch')", 240s)) << page_state(chromium);
  EXPECT_TRUE(chromium.screenshot(pictures / "4-play-bar.png"));
  const auto stages = chromium.evaluate("[...new Set(window.stages)]");
  ASSERT_TRUE(stages);
  EXPECT_EQ(stages->front(), json("auth")) << *stages;
  EXPECT_EQ(stages->back(), json("launch")) << *stages;
  ASSERT_TRUE(
      chromium.wait_until("window.lines.filter((l) => l.includes('fixture-line ')).length >= 4000", 60s))
      << "lines heard: "
      << chromium
             .evaluate(
                 "[window.lines.length, (window.lines.join('\\n').match(/fixture-line \\d+/g) || []).length,"
                 " window.lines.slice(0, 3), window.lines.slice(-2)]")
             .value_or(json())
             .dump()
      << ", in the launch log: "
      << count_of(test::read_file(profile / "logs" / "launcher-latest.log"), "fixture-line ") << "\n"
      << page_state(chromium);
  const auto order = chromium.evaluate(
      "(() => { const n = window.lines.map((l) => /fixture-line (\\d+)/.exec(l)).filter(Boolean).map((m) => "
      "+m[1]);"
      " return n.length === 4000 && n.every((v, i) => v === i + 1); })()");
  EXPECT_EQ(order.value_or(json()), json(true)) << "every line, once, in order";
  const auto spread = chromium.evaluate("window.lastLine - window.firstLine");
  std::printf("4000 game-log lines reached the page within %.0f ms\n",
              spread.value_or(json(-1)).get<double>());
  ASSERT_TRUE(chromium.wait_until("window.visibility.includes(false)")) << "the window hidden for the game";
  EXPECT_FALSE(IsWindowVisible(launcher.main_window()));

  test::write_file(profile / "gate-1", "");
  EXPECT_TRUE(chromium.wait_until("document.body.innerText.includes('ИГРАТЬ')", 60s)) << page_state(chromium);
  ASSERT_TRUE(chromium.wait_until("window.visibility.at(-1) === true", 60s))
      << "the window back after the game";
  EXPECT_TRUE(IsWindowVisible(launcher.main_window()));
  EXPECT_TRUE(chromium.screenshot(pictures / "5-after-the-game.png"));

  // A crash, explained: the play bar says so, and its "Подробнее" opens the crash dialog.
  test::write_file(profile / "fixture-game.txt",
                   "wait gate-2\nprint java.lang.OutOfMemoryError: Java heap space\nexit 1\n");
  ASSERT_NO_FATAL_FAILURE(click_button(chromium, "ИГРАТЬ"));
  // Past the start's own check, the game is running: then it fails.
  ASSERT_TRUE(chromium.wait_until("document.body.innerText.includes('Игра запущена')", 120s))
      << page_state(chromium);
  test::write_file(profile / "gate-2", "");
  ASSERT_TRUE(chromium.wait_until("document.body.innerText.includes('Подробнее')", 120s))
      << page_state(chromium);
  ASSERT_NO_FATAL_FAILURE(click_button(chromium, "Подробнее"));
  ASSERT_TRUE(
      chromium.wait_until("document.querySelector('[role=dialog]')?.getAttribute('aria-label') === "
                          "'Игра закрылась с ошибкой'"))
      << page_state(chromium);
  const auto crash = chromium.evaluate("document.querySelector('[role=dialog]').innerText");
  EXPECT_NE(crash.value_or(json("")).dump().find("OutOfMemoryError"), std::string::npos)
      << crash.value_or(json());
  EXPECT_TRUE(chromium.screenshot(pictures / "6-crash-dialog.png"));
  ASSERT_NO_FATAL_FAILURE(
      click_found(chromium, "document.querySelector('[role=dialog] button[aria-label=\"Закрыть\"]')",
                  "the dialog's close"));
  ASSERT_TRUE(chromium.wait_until("!document.querySelector('[role=dialog]')")) << page_state(chromium);

  // The settings window: its file check puts back a mod changed on the disk,
  // and its game-folder row shows where the game is.
  test::write_file(server_mods_dir() / "map.jar", "map mod BYTES");
  ASSERT_NO_FATAL_FAILURE(open_from_profile_menu(chromium, "Настройки"));
  ASSERT_NO_FATAL_FAILURE(click_found(chromium,
                                      settings_row("Проверка файлов игры") + "?.querySelector('button')",
                                      "the file check's button"));
  const std::string checked =
      settings_row("Проверка файлов игры") + "?.querySelector('.set-result')?.textContent";
  ASSERT_TRUE(chromium.wait_until(checked, 120s)) << page_state(chromium);
  EXPECT_EQ(chromium.evaluate(checked).value_or(json()), json("Файлы игры проверены — всё в порядке."));
  EXPECT_EQ(test::read_file(server_mods_dir() / "map.jar"), "map mod bytes");
  ASSERT_TRUE(chromium.evaluate(settings_row("Проверка файлов игры") +
                                ".querySelector('.set-result').scrollIntoView({block: 'center'}); true"));
  EXPECT_TRUE(chromium.screenshot(pictures / "7-files-checked.png"));
  const std::string folder = settings_row("Папка игры") + "?.querySelector('.path')";
  ASSERT_TRUE(chromium.evaluate(folder + ".scrollIntoView(); true"));
  EXPECT_EQ(chromium.evaluate(folder + ".title").value_or(json()), json(path_text(game_dir())));
  EXPECT_TRUE(chromium.screenshot(pictures / "8-game-folder.png"));
  ASSERT_NO_FATAL_FAILURE(press_key(chromium, "Escape", 27));
  ASSERT_TRUE(chromium.wait_until("!document.querySelector('.settings-window')")) << page_state(chromium);

  // A second start hands over to this one and ends; the minimised window comes back.
  ASSERT_NO_FATAL_FAILURE(click_found(chromium, "document.querySelector('button[aria-label=\"Свернуть\"]')",
                                      "the window's minimise"));
  const json shown_before = chromium.evaluate("window.visibility.length").value_or(json());
  {
    test::SpawnedProcess second({path_utf8(exe), "--automation", path_utf8(settings)});
    EXPECT_EQ(second.wait_exit(60s), 0) << "the second start handed over and ended";
  }
  ASSERT_TRUE(chromium.wait_until("window.visibility.slice(" + shown_before.dump() + ").includes(true)", 60s))
      << "the window back after the second start";
  EXPECT_FALSE(IsIconic(launcher.main_window()));
  EXPECT_TRUE(IsWindowVisible(launcher.main_window()));

  // Sign-out from the profile menu: the sign-in screen, and no session left.
  ASSERT_NO_FATAL_FAILURE(open_from_profile_menu(chromium, "Выйти из аккаунта"));
  ASSERT_TRUE(chromium.wait_until("document.querySelector('.auth-card input[autocomplete=username]')"))
      << page_state(chromium);
  EXPECT_TRUE(chromium.screenshot(pictures / "9-signed-out.png"));
  EXPECT_EQ(chromium.evaluate("window.__ZELVIK__.invoke('zelvik_session')").value_or(json("none")), json());

  // The site offers a signed release: the page's start flow shows the update
  // screen, which installs it (the download held until the screen was seen);
  // the launcher ends and the release is in the player's path.
  const std::string release = test::read_file(utf8_path(ZELVIK_RELEASE_FILE));
  auto download = evening.site.server().make_gate();
  evening.site.server().serve("/files/zelvik-launcher-1.0.7-windows-x86_64.exe",
                              test::Reply{.body = release, .pause_at = 1, .resume = download});
  test::offer_release(evening.site, release, "/files/zelvik-launcher-1.0.7-windows-x86_64.exe");
  ASSERT_TRUE(chromium.evaluate("setTimeout(() => location.reload(), 0); true"));
  ASSERT_TRUE(
      chromium.wait_until("document.querySelector('.auth-card.update')?.innerText.includes('1.0.7')", 60s))
      << page_state(chromium);
  EXPECT_TRUE(chromium.screenshot(pictures / "10-update.png"));
  const DWORD old_pid = DWORD(launcher.pid());
  download->open();
  EXPECT_EQ(launcher.wait_exit(), 0) << "the launcher ended for the update";
  EXPECT_TRUE(test::read_file(exe) == release) << "the release file is in the player's path";
  // Without a WebView2 runtime the new launcher stops at its message box.
  const auto started = test::children_of(old_pid);
  for (const auto& child : started) test::ProcessWatch(pid_t(child.pid)).kill();
  EXPECT_EQ(started.size(), 1u) << test::programs_of(started);
}

}  // namespace
}  // namespace zelvik

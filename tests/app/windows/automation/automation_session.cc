// The session of the tests' Windows program (tests/areas/win32.cmake builds
// it from the program's own start, app/windows/main.cpp): the folders and
// hosts the test names in the file after --automation, the web view's
// stand-in in place of the WebView2 runtime (or, when the file names a
// Chromium relay's port, a web view backed by that Chromium, whose page runs
// its own scripts), and a control channel over standard input and output
// through which the test plays the page.
//
// Each line the test writes is a JSON object with an "id":
//   {"id": N, "request": {"uri": U, "method": M, "body": B}}
//       what the page would request of the shell; answered, once the shell
//       has answered, with {"id": N, "status": S, "body": TEXT}
//   {"id": N, "menu": TEXT}
//       the item the tray's menu is to answer with the next time it opens;
//       answered with {"id": N}
//   {"id": N, "box": "ok"}
//       the player's OK to the message box of a failed start; answered with
//       {"id": N}
// A failed start's message box is the line {"box": TEXT}; the program goes
// on once the test has pressed OK. A web link handed to the desktop's "open"
// is the line {"opened": URL}, and counts as opened.
// The first line the program writes, once its window is shown, is
// {"ready": {"main": HWND, "tray": HWND}} (0 for a window it does not have).
#include "app/windows/automation_session.hpp"

#include <windows.h>
// commctrl.h needs windows.h first.
#include <commctrl.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>

#include "base/utf8_path.hpp"
#include "engine/core/net/http_client_cache.hpp"
#include "platform/known_folders.hpp"
#include "platform/windows/wide_text.hpp"
#include "shell/win32/main_thread.hpp"
#include "shell/win32/win32_shell.hpp"
#include "support/webview/chromium_web_view.hpp"
#include "support/webview/test_window.hpp"
#include "support/webview/webview_stand_in.hpp"

namespace zelvik {
namespace {

using json = nlohmann::json;

// Lives as long as the process: the shell's objects may be released after main's end.
test::StandInEnvironment& stand_in() {
  static auto* environment = new test::StandInEnvironment;
  return *environment;
}

std::mutex output_mutex;

void send(const json& line) {
  const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  std::lock_guard lock(output_mutex);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), DWORD(text.size()), &written, nullptr);
}

// The message box of a failed start: set once the test pressed OK.
HANDLE box_closed = CreateEventW(nullptr, FALSE, FALSE, nullptr);

// The test's limit of each web view step's answer, 0 for the program's own.
uint32_t step_limit_ms = 0;

std::mutex menu_mutex;
std::string menu_choice;  // the item the tray's menu answers with next, "" for none

UINT choose_from_menu(HMENU menu) {
  std::string wanted;
  {
    std::lock_guard lock(menu_mutex);
    wanted = std::exchange(menu_choice, {});
  }
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    wchar_t text[256] = {};
    GetMenuStringW(menu, UINT(i), text, int(std::size(text)), MF_BYPOSITION);
    if (!wanted.empty() && platform::windows::narrow(text) == wanted) return GetMenuItemID(menu, i);
  }
  return 0;
}

void handle(const std::string& line) {
  json message = json::parse(line, nullptr, false);
  if (!message.is_object()) {
    send({{"error", "not a control line: " + line}});
    return;
  }
  json id = message.value("id", json());
  if (message.contains("box")) {
    SetEvent(box_closed);
    send({{"id", id}});
    return;
  }
  if (message.contains("menu")) {
    {
      std::lock_guard lock(menu_mutex);
      menu_choice = message.value("menu", "");
    }
    send({{"id", id}});
    return;
  }
  const json request = message.value("request", json::object());
  run_on_main([id = std::move(id), uri = request.value("uri", ""), method = request.value("method", "POST"),
               body = request.value("body", "")] {
    stand_in().current().view.request(uri, method, body, [id](test::StandInResourceArgs& args) {
      if (args.response) {
        send({{"id", id}, {"status", args.response->status}, {"body", args.response->body}});
      } else {
        send({{"id", id}, {"status", 0}, {"body", ""}});  // not the shell's to answer
      }
    });
  });
}

// Reads the test's lines until its end of the pipe closes.
void read_control_lines() {
  std::string line;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), chunk, sizeof chunk, &got, nullptr) && got > 0) {
    line.append(chunk, got);
    for (size_t end; (end = line.find('\n')) != std::string::npos; line.erase(0, end + 1)) {
      handle(line.substr(0, end));
    }
  }
}

// As MessageBoxW: modal, its own loop running the thread's messages, until OK.
void show_box(const std::string& text) {
  send({{"box", text}});
  for (;;) {
    if (MsgWaitForMultipleObjects(1, &box_closed, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0) return;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        PostQuitMessage(int(message.wParam));  // for the loop outside the box
        return;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

HWND tray_window() { return test::thread_window(L"zelvik-launcher-tray"); }

// How long the system takes to destroy the window "main" after its close (0:
// at once, as with a window manager).
UINT late_destruction_ms = 0;

// The system's slow destruction of a closed window, as under Wine without a
// window manager: beneath the launcher's own handling, the close's default
// answer (the destruction) comes that much later.
void delay_destruction(HWND main) {
  constexpr UINT_PTR kId = 0x6c617465;  // "late"
  SetWindowSubclass(
      main,
      [](HWND window, UINT message, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR) -> LRESULT {
        if (message == WM_CLOSE) {
          SetTimer(window, kId, late_destruction_ms, nullptr);
          return 0;
        }
        if (message == WM_TIMER && w == kId) {
          KillTimer(window, kId);
          DestroyWindow(window);
          return 0;
        }
        return DefSubclassProc(window, message, w, l);
      },
      kId, 0);
}

// The file's folders and hosts, in effect for the rest of the process; the
// port of the Chromium relay to take the page to, 0 for the stand-in.
uint16_t apply_settings(const std::string& file) {
  std::ifstream in(utf8_path(file), std::ios::binary);
  const json settings = json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
  if (!settings.is_object()) {
    send({{"error", "the session's settings cannot be read: " + file}});
    ExitProcess(2);
  }
  platform::set_known_folders_for_tests(platform::KnownFoldersForTests{
      utf8_path(settings.value("profile", "")), utf8_path(settings.value("app_data", ""))});
  HttpTestSettings http;
  const json routes = settings.value("routes", json::object());
  for (const auto& [host, port] : routes.items()) {
    http.routes[host] = port.get<uint16_t>();
  }
  http.extra_ca_pem = settings.value("ca_pem", "");
  set_http_test_settings(std::move(http));
  // A runtime that refuses the environment, as a player's machine may.
  stand_in().creation_result = HRESULT(settings.value("webview_creation_result", uint32_t(S_OK)));
  // A runtime that takes a step's call and never answers it.
  const std::string silent = settings.value("webview_never_answers", "");
  stand_in().creation_never_answers = silent == "environment";
  stand_in().controller_never_answers = silent == "controller";
  stand_in().controller.view.script_never_answers = silent == "script";
  stand_in().controller.view.navigation_never_answers = silent == "navigation";
  step_limit_ms = settings.value("webview_step_limit_ms", uint32_t(0));
  late_destruction_ms = settings.value("late_destruction_ms", 0u);
  return settings.value("chromium_relay", uint16_t(0));
}

}  // namespace

std::optional<AutomationSession> start_automation_session(const std::vector<std::string>& arguments) {
  auto at = std::find(arguments.begin(), arguments.end(), "--automation");
  if (at == arguments.end() || std::next(at) == arguments.end()) return std::nullopt;
  // The channel is this process's alone: nothing it starts (a game, the
  // updated launcher) keeps the test's pipes open.
  SetHandleInformation(GetStdHandle(STD_INPUT_HANDLE), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(GetStdHandle(STD_OUTPUT_HANDLE), HANDLE_FLAG_INHERIT, 0);
  const uint16_t chromium = apply_settings(*std::next(at));
  AutomationSession session;
  if (step_limit_ms) session.step_limit = std::chrono::milliseconds(step_limit_ms);
  if (chromium) {
    // What ends the page (Chromium gone, the relay dropped) goes to the test's output.
    session.environment = test::chromium_environment_factory(chromium, [](const std::string& why) {
      send({{"error", "the Chromium web view: " + why}});
    });
  } else {
    // The stand-in keeps the runtime's contract: the program's main thread
    // must be a single-threaded apartment, and everything arrives through its loop.
    session.environment = stand_in().factory();
  }
  session.show_box = show_box;
  session.open_with_default_handler = [](const std::string& uri) -> Status {
    send({{"opened", uri}});
    return {};
  };
  session.tray.notify = [](DWORD, NOTIFYICONDATAW*) { return TRUE; };
  session.tray.track_menu = [](HMENU menu, HWND, POINT) { return choose_from_menu(menu); };
  // From the start: a failed start's box waits for the test's OK.
  std::thread(read_control_lines).detach();
  // The setup hook runs before the run shows the window: "ready" waits for
  // the loop, which the show comes before, so a test sees the window shown.
  session.before_setup = [](Win32Shell& shell) {
    if (late_destruction_ms > 0 && shell.main_window()) delay_destruction(shell.main_window());
  };
  session.attach = [](Win32Shell& shell) {
    run_on_main([main = shell.main_window()] {
      send({{"ready",
             {{"main", reinterpret_cast<uintptr_t>(main)},
              {"tray", reinterpret_cast<uintptr_t>(tray_window())}}}});
    });
  };
  return session;
}

}  // namespace zelvik

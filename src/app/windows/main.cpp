// The Windows program: the players' zelvik-launcher.exe, and the tests' copy
// of it (built with ZELVIK_AUTOMATION), whose web view and notification area
// a test session provides.
#include <windows.h>
// objbase.h and shellapi.h need windows.h first.
#include <objbase.h>
#include <shellapi.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/windows/automation_session.hpp"
#include "app/windows/end_steps.hpp"
#include "app/windows/instance_start.hpp"
#include "app/windows/main_window.hpp"
#include "app/windows/setup.hpp"
#include "commands/dispatcher.hpp"
#include "commands/folder_commands.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/links/open_external.hpp"
#include "engine/core/runtime/background_work.hpp"
#include "engine/core/runtime/launcher_log.hpp"
#include "engine/online/log/updater_log.hpp"
#include "engine/online/update/update_cleanup.hpp"
#include "platform/process_exit.hpp"
#include "platform/windows/wide_text.hpp"
#include "shell/model/app_context.hpp"
#include "shell/model/run_events.hpp"
#include "shell/win32/environment_factory.hpp"
#include "shell/win32/main_thread.hpp"
#include "shell/win32/missing_runtime.hpp"
#include "shell/win32/tray_icon.hpp"
#include "shell/win32/webview_loader.hpp"
#include "shell/win32/win32_shell.hpp"

namespace {

using namespace zelvik;

// The command line, once, as UTF-8.
std::vector<std::string> arguments() {
  std::vector<std::string> utf8;
  int count = 0;
  if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) utf8.push_back(platform::windows::narrow(wide[i]));
    LocalFree(wide);
  }
  return utf8;
}

// Makes the window "external" the last resort of opening a link. Windows live
// on the main thread; a command on a worker waits for it there (a mutex and a
// condition variable: MinGW's futures wait on atomics, which can miss wake-ups).
void install_external_window_opener(Win32Shell& shell) {
  const DWORD main_thread = GetCurrentThreadId();
  set_external_window_opener([&shell, main_thread](const ParsedLink& link) -> Status {
    if (GetCurrentThreadId() == main_thread) return shell.open_external_window(link);
    struct Answer {
      std::mutex mutex;
      std::condition_variable ready;
      std::optional<Status> status;
    };
    auto answer = std::make_shared<Answer>();
    run_on_main([answer, &shell, link] {
      Status status = shell.open_external_window(link);
      std::lock_guard lock(answer->mutex);
      answer->status = std::move(status);
      answer->ready.notify_all();
    });
    std::unique_lock lock(answer->mutex);
    answer->ready.wait(lock, [&] { return answer->status.has_value(); });
    return *answer->status;
  });
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before anything loads a library: System32 alone, never the program's own
  // folder (a player's Downloads folder holds whatever a page put there). The
  // late imports (dwmapi, dbghelp, bcrypt, crypt32) load under this too; the
  // WebView2 loader loads by its full path.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // The web view runtime serves only a single-threaded apartment, the
  // thread's own from here to the end (the folder picker and the desktop
  // opening join it, balanced, where they run on this thread).
  const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // Drawn sharp at each monitor's own scale; the window follows a move between monitors.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  const auto args = arguments();
#ifdef ZELVIK_AUTOMATION
  // Before the first folder or host is looked up.
  const std::optional<AutomationSession> automation = start_automation_session(args);
#endif
  const auto data = data_dir();
  HMODULE loader = ensure_webview_loader(data);
  cleanup_after_update(args);
  set_launcher_log([](std::string_view text) { updater_log(text); });
  register_command_bodies(command_dispatcher());
  const AppContext context = build_context_on_own_thread([] { return build_app_context(kEmbeddedAssets); });

  // One launcher per user: a second start hands over to the running one and ends.
  InstanceGuard instance(data, context.identifier);
  if (auto ends = claim_single_instance(instance, args)) platform::end_process(*ends);

  EnvironmentFactory environment = loader_environment_factory(loader);
  TrayIcon::Seams tray = TrayIcon::Seams::real();
  MissingRuntimeSeams failure_box = MissingRuntimeSeams::real();
  // What links and folders are handed to: the guard's web links and the page's own commands alike.
  std::function<DesktopSeams()> desktop = system_desktop_seams;
#ifdef ZELVIK_AUTOMATION
  if (automation) {
    environment = automation->environment;
    tray = automation->tray;
    failure_box.show = automation->show_box;
    desktop = [open = automation->open_with_default_handler] {
      DesktopSeams seams = system_desktop_seams();
      seams.open_with_default_handler = open;
      return seams;
    };
    FolderCommandSeams folders = FolderCommandSeams::real();
    folders.desktop = desktop;
    register_folder_commands(command_dispatcher(), folders);
  }
#endif
  Win32ShellHooks hooks;
  hooks.setup = [&](Win32Shell& shell) {
    setup_app(shell, tray);
    answer_waiting_second_start(shell);
#ifdef ZELVIK_AUTOMATION
    if (automation) automation->attach(shell);
#endif
  };
  hooks.invoke = invoke_handler;
  hooks.on_run_event = [](Win32Shell& shell, const RunEvent& event) {
    on_run_event(event, [&shell](int code) { shell.request_exit(code); });
  };
  hooks.open_outside = [desktop](std::string_view url) { (void)open_external_link(url, desktop()); };
  // Log-off or shut-down: Windows ends the process soon after this returns,
  // so the end steps run here, within the time it gives (a few seconds).
  hooks.on_session_end = [&instance](Win32Shell&) {
    instance.stop_listening();
    release_main_window();
    run_end_steps(kExitWorkLimit);
    platform::end_process(0);
  };
  hooks.on_webview_failed = [failure_box](Win32Shell& shell, const WebViewFailure& failure) {
    report_webview_failure(failure, failure_box);
    shell.request_exit(101);
  };
  int exit_code = 0;
  {
    Win32Shell shell(context, std::move(hooks), std::move(environment), (data / "EBWebView").wstring());
    install_external_window_opener(shell);
    exit_code = shell.run();
    instance.stop_listening();
    release_main_window();
    stop_background_work();
    set_external_window_opener({});
  }
  run_end_steps(kExitWorkLimit);
  if (SUCCEEDED(apartment)) CoUninitialize();
  platform::end_process(exit_code);
}

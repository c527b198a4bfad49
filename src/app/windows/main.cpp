// The Windows program: the players' zelvik-launcher.exe, and the tests' copy
// of it (built with ZELVIK_AUTOMATION), whose web view and notification area
// a test session provides.
#include <windows.h>
// shellapi.h needs windows.h first.
#include <objbase.h>
#include <shellapi.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/windows/automation_session.hpp"
#include "app/windows/instance_start.hpp"
#include "app/windows/main_window.hpp"
#include "app/windows/setup.hpp"
#include "commands/dispatcher.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/links/open_external.hpp"
#include "engine/core/runtime/background_work.hpp"
#include "engine/game/launch/args_file_removal.hpp"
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
  // The web view's runtime is called only from a single-threaded apartment:
  // the main thread is one from here to the process's end.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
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
  register_command_bodies(command_dispatcher());
  const AppContext context = build_context_on_own_thread([] { return build_app_context(kEmbeddedAssets); });

  // One launcher per user: a second start hands over to the running one and ends.
  InstanceGuard instance(data, context.identifier);
  if (auto ends = claim_single_instance(instance, args)) platform::end_process(*ends);

  EnvironmentFactory environment = loader_environment_factory(loader);
  TrayIcon::Seams tray = TrayIcon::Seams::real();
#ifdef ZELVIK_AUTOMATION
  if (automation) {
    environment = automation->environment;
    tray = automation->tray;
  }
#endif
  Win32ShellHooks hooks;
  hooks.setup = [&](Win32Shell& shell) {
    setup_app(shell, tray);
    serve_second_starts(instance);
#ifdef ZELVIK_AUTOMATION
    if (automation) automation->attach(shell);
#endif
  };
  hooks.invoke = invoke_handler;
  hooks.on_run_event = [](Win32Shell& shell, const RunEvent& event) {
    on_run_event(event, [&shell](int code) { shell.request_exit(code); });
  };
  hooks.open_outside = [](std::string_view url) { (void)open_external_link(url); };
  hooks.on_webview_failed = [](Win32Shell& shell, HRESULT result) {
    report_missing_runtime(result);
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
  (void)wait_for_background_work(kExitWorkLimit);
  // A game started moments ago keeps running, without its argument file.
  remove_pending_args_files();
  platform::end_process(exit_code);
}

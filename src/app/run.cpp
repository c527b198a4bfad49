#include "app/run.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/automation_calls.hpp"
#include "app/main_window.hpp"
#include "app/panic_hook.hpp"
#include "app/setup.hpp"
#include "commands/dispatcher.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/runtime/background_work.hpp"
#include "engine/core/runtime/launcher_log.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/game/launch/args_file_removal.hpp"
#include "engine/online/log/updater_log.hpp"
#include "engine/online/update/update_cleanup.hpp"
#include "platform/process_exit.hpp"
#include "shell/gtk/assistive_technology.hpp"
#include "shell/gtk/folder_picker.hpp"
#include "shell/gtk/link_opener.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/shell.hpp"
#include "shell/model/app_context.hpp"

namespace zelvik {
namespace {

HandOver this_start(int argc, char** argv) {
  HandOver mine;
  for (int i = 0; i < argc; ++i) mine.argv.emplace_back(argv[i]);
  std::error_code error;
  mine.cwd = path_text(std::filesystem::current_path(error));
  return mine;
}

// A WebDriver session starts the program with this switch.
bool automation_requested(int argc, char** argv) {
  return std::any_of(argv, argv + argc,
                     [](const char* arg) { return std::string_view(arg) == kAutomationSwitch; });
}

#ifdef ZELVIK_AUTOMATION
constexpr bool kAutomationBuild = true;
#else
constexpr bool kAutomationBuild = false;
#endif

}  // namespace

int run(int argc, char** argv) {
  // The program players run can never be driven from outside: it refuses the
  // switch before anything else happens (no hand-over to a running launcher).
  if (!kAutomationBuild && automation_requested(argc, argv)) {
    std::fputs("zelvik-launcher: ключ --automation есть только в сборке для тестов\n", stderr);
    return 2;
  }
  // Before the single-instance guard: right after a self-update the old
  // launcher may still be ending, and must be gone before this start registers.
  cleanup_after_update(std::vector<std::string>(argv, argv + argc));
  set_launcher_log([](std::string_view text) { updater_log(text); });
  register_command_bodies(command_dispatcher());
  const AppContext context = build_context_on_own_thread([] { return build_app_context(kEmbeddedAssets); });

  // Kept to the very end of the process: the system gives its lock back only then.
  InstanceGuard guard({data_dir(), instance_folder()}, context.identifier);
  auto role = guard.acquire(this_start(argc, argv));
  if (!role) {
    // Another launcher holds the lock and took nothing over: never a second one beside it.
    std::fprintf(stderr, "zelvik-launcher: %s\n", role.error().c_str());
    updater_log(fmt::format("второй запуск не передан первому: {}", role.error()));
    return 1;
  }
  if (*role == InstanceRole::HandedOver) return 0;

  load_accessibility_bridge_only_when_needed();
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("zelvik-launcher: the application could not be built: no display\n", stderr);
    return 101;
  }
  ShellHooks hooks;
  hooks.on_second_instance = [](Shell& shell, const HandOver&) { on_second_instance(shell); };
  hooks.setup = setup_app;
  hooks.invoke = invoke_handler;
  hooks.on_run_event = [](Shell& shell, const RunEvent& event) {
    on_run_event(event, [&shell](int code) { shell.request_exit(code); });
  };
  install_external_window_opener();
  hooks.open_outside = open_link_outside;
  const bool automation = kAutomationBuild && automation_requested(argc, argv);
  automation_flag = automation;
#ifdef ZELVIK_AUTOMATION
  Shell* shell_built = nullptr;  // the hook runs only once the shell exists
  if (automation) {
    hooks.automation_call = [&shell_built](std::string_view key) {
      return run_automation_call(key, shell_built->events());
    };
  }
#endif
  int exit_code = 0;
  {
    Shell shell(context, std::move(hooks), automation);
#ifdef ZELVIK_AUTOMATION
    shell_built = &shell;
#endif
    install_folder_picker([&shell] { return shell.main_window(); });
    if (guard.listen_fd() >= 0) shell.watch_second_instances(guard);
    try {
      exit_code = shell.run();
    } catch (...) {
      end_after_main_thread_panic(std::current_exception());
    }
    // The window is gone. Nothing new starts: no queued command, no game;
    // what runs is cancelled and reaches neither the shell nor its page.
    stop_background_work();
    release_main_window();
  }
  // A start made from now on waits for this process to end and then becomes
  // the launcher, instead of handing over to one that is ending.
  guard.stop_listening();
  // Cancelled jobs put their files in order (their file work still runs) and
  // end; only work that does not stop is cut at the limit (its part files and
  // temporary folders are taken up by the next run). A running game goes on.
  (void)wait_for_background_work(kExitWorkLimit);
  // What the ended work let go of that only this thread may release (the
  // page's requests of calls whose answers were dropped).
  run_late_releases();
  // A game started moments ago keeps running, without its argument file.
  remove_pending_args_files();
  platform::end_process(exit_code);
}

}  // namespace zelvik

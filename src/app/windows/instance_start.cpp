#include "app/windows/instance_start.hpp"

#include <windows.h>

#include <utility>

#include "app/windows/main_window.hpp"
#include "app/windows/setup.hpp"
#include "platform/windows/wide_text.hpp"
#include "shell/win32/main_thread.hpp"
#include "shell/win32/win32_shell.hpp"

namespace zelvik {
namespace {

// A second start handed over before the window "main" was hooked; it is
// shown once it is. Main thread only.
bool second_start_waiting = false;

std::string working_folder() {
  std::wstring folder(GetCurrentDirectoryW(0, nullptr), L'\0');
  folder.resize(GetCurrentDirectoryW(DWORD(folder.size()), folder.data()));
  return platform::windows::narrow(folder);
}

}  // namespace

std::optional<int> claim_single_instance(InstanceGuard& guard, const std::vector<std::string>& arguments,
                                         const StartRefusalSeams& refusal) {
  const auto role = guard.acquire({arguments, working_folder()});
  if (!role) return refuse_start(role.error(), refusal);
  if (*role == InstanceRole::HandedOver) return 0;
  // Served from now on, not only once the window exists: a start made during
  // this one's start-up (or while it shows a message box) hands over and ends
  // instead of waiting for an answer that would come too late. What it handed
  // over is not needed: the window comes back.
  guard.serve([](HandOver) {
    run_on_main([] {
      if (Win32Shell* shell = app_handle_cell.load()) {
        on_second_instance(*shell);
      } else {
        // Still starting: the player sees its box, or its window with the
        // page as far as it got, instead of nothing.
        second_start_waiting = true;
        Win32Shell::bring_start_forward();
      }
    });
  });
  return std::nullopt;
}

void answer_waiting_second_start(Win32Shell& shell) {
  if (std::exchange(second_start_waiting, false)) on_second_instance(shell);
}

}  // namespace zelvik

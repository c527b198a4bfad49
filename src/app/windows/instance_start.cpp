#include "app/windows/instance_start.hpp"

#include <windows.h>

#include "app/windows/main_window.hpp"
#include "app/windows/setup.hpp"
#include "platform/windows/wide_text.hpp"
#include "shell/win32/main_thread.hpp"

namespace zelvik {
namespace {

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
  return std::nullopt;
}

void serve_second_starts(InstanceGuard& guard) {
  // What the second start handed over is not needed: the window comes back.
  guard.serve([](HandOver) {
    run_on_main([] {
      if (Win32Shell* shell = app_handle_cell.load()) on_second_instance(*shell);
    });
  });
}

}  // namespace zelvik

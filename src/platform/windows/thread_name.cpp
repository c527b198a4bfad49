/*
 * Gives the calling thread a name through a system function looked up at run time, and does
 * nothing where that is missing.
 */
#include "platform/thread_name.hpp"

#include <windows.h>

#include "platform/windows/wide_text.hpp"

namespace zelvik::platform {

void name_current_thread(std::string_view name) {
  // SetThreadDescription came with Windows 10 1607: looked up, not linked.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  // Static, so the lookup runs once, on the first call.
  static const auto set_description = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set_description == nullptr) return;
  set_description(GetCurrentThread(), windows::widen(name).c_str());
}

}  // namespace zelvik::platform

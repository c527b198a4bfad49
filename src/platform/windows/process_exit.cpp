#include "platform/process_exit.hpp"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace zelvik::platform {

void end_process(int exit_code) {
  std::fflush(nullptr);
  // Every thread stops where it stands; no DLL is told, and no atexit handler
  // or destructor of a static object runs (ExitProcess would tell the C
  // runtime's DLL, which may run them while other threads still work).
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exit_code));
  std::_Exit(exit_code);  // not reached: TerminateProcess does not return to its caller
}

}  // namespace zelvik::platform

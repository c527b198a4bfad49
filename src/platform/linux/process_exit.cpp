#include "platform/process_exit.hpp"

#include <unistd.h>

#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
#define ZELVIK_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELVIK_LEAK_CHECK 1
#endif
#endif
#ifdef ZELVIK_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace zelvik::platform {

void end_process(int exit_code) {
  std::fflush(nullptr);
#ifdef ZELVIK_LEAK_CHECK
  // _exit skips the check that a normal end runs; a leak still fails the run.
  __lsan_do_leak_check();
#endif
  ::_exit(exit_code);
}

}  // namespace zelvik::platform

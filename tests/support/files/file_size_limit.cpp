// Linux; Windows has no limit of this kind: file_size_limit_windows.cpp.
#ifndef _WIN32
#include "support/files/file_size_limit.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

namespace zelvik::test {

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
  // By default a write past the limit also ends the process (SIGXFSZ).
  old_signal_ = reinterpret_cast<void*>(::signal(SIGXFSZ, SIG_IGN));
  rlimit limit{};
  EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  old_soft_ = limit.rlim_cur;
  limit.rlim_cur = bytes;
  EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = old_soft_;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  ::signal(SIGXFSZ, reinterpret_cast<sighandler_t>(old_signal_));
}

}  // namespace zelvik::test
#endif

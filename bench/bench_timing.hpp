#pragma once
// Timing helpers shared by the benchmark programs.
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

namespace zelvik::bench {

// The wall-clock seconds `work` takes.
template <class Work>
double seconds_of(Work work) {
  const auto started = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// Runs an outside tool through the shell and answers its seconds; a failure is
// printed, and the time still counts.
inline double run_tool(const std::string& command) {
  int status = 0;
  const double seconds = seconds_of([&] { status = std::system(command.c_str()); });
  if (status != 0) std::cerr << "failed (" << status << "): " << command << "\n";
  return seconds;
}

// Processor seconds spent in user and kernel mode, and the context switches
// (the waits that gave the processor up, and the preemptions).
struct CpuSeconds {
  double user = 0;
  double system = 0;
  long waits = 0;
  long preempted = 0;
  double total() const { return user + system; }
  long switches() const { return waits + preempted; }
  CpuSeconds operator-(const CpuSeconds& earlier) const {
    return {user - earlier.user, system - earlier.system, waits - earlier.waits,
            preempted - earlier.preempted};
  }
};

// So far, by this process (every thread) or, with RUSAGE_CHILDREN, by its
// children that have been waited for (an outside tool once run_tool returned).
inline CpuSeconds cpu_seconds(int who = RUSAGE_SELF) {
  rusage usage{};
  getrusage(who, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return {seconds(usage.ru_utime), seconds(usage.ru_stime), usage.ru_nvcsw, usage.ru_nivcsw};
}

// The load average of the last minute, as the machine reports it.
inline double load_average() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

}  // namespace zelvik::bench

#pragma once
// Timing helpers shared by the benchmark programs.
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

}  // namespace zelvik::bench

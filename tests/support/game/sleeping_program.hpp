#pragma once
#include <string>
#include <vector>

namespace zelvik::test {

// A program that sleeps until it is ended, as its argument list (argv[0] is
// the program): /bin/sleep on Linux, the tests' own child program on Windows.
inline std::vector<std::string> sleeping_program() {
#ifdef _WIN32
  return {ZELVIK_TEST_CHILD, "sleep"};
#else
  return {"/bin/sleep", "300"};
#endif
}

// The same, printing "started" once it runs: a test that ends the program
// soon reads that line first. Under Wine a child killed while it is still
// being started leaves its console host behind, holding the test's output
// open (ctest then waits for it until the time limit).
inline std::vector<std::string> started_sleeping_program() {
#ifdef _WIN32
  return {ZELVIK_TEST_CHILD, "started", "sleep"};
#else
  return {"/bin/sh", "-c", "echo started; exec sleep 300"};
#endif
}

}  // namespace zelvik::test

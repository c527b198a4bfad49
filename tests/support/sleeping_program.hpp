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

}  // namespace zelvik::test

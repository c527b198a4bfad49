#pragma once
#include <cstdio>

namespace zelvik::test {

// Counts the failed expectations of a death test's child process and says
// which on its standard error (the child's own gtest failures go unseen);
// the child ends with failed == 0 as its verdict.
struct ChildChecks {
  int failed = 0;
  void expect(bool holds, const char* what) {
    if (holds) return;
    ++failed;
    std::fprintf(stderr, "not so: %s\n", what);
  }
};

}  // namespace zelvik::test

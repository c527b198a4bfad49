#include <gtest/gtest.h>

#include <algorithm>

#include "platform/child_process.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

// The program players run (what scripts/run builds and an update installs)
// cannot be driven from outside: it refuses --automation before it does
// anything else. The tests' program takes the switch and goes on to its
// window, which this machine without a display cannot open.
TEST(AutomationSwitch, OnlyTheTestsProgramAcceptsIt) {
  test::TempDir dir;
  std::vector<std::string> environment = {"HOME=" + (dir / "home").string(),
                                          "XDG_DATA_HOME=" + (dir / "data").string(),
                                          "XDG_RUNTIME_DIR=" + dir.path().string(), "PATH=/usr/bin:/bin"};
  struct Case {
    const char* program;
    int exit_code;
    std::string said;
  };
  const Case cases[] = {
      {ZELVIK_LAUNCHER_PATH, 2, "zelvik-launcher: ключ --automation есть только в сборке для тестов\n"},
      {ZELVIK_AUTOMATION_LAUNCHER_PATH, 101,
       "zelvik-launcher: the application could not be built: no display\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    auto child = platform::ChildProcess::spawn({.program = c.program,
                                                .arguments = {"--automation"},
                                                .out = platform::ChildOutput::pipe,
                                                .err = platform::ChildOutput::pipe,
                                                .environment = environment});
    ASSERT_TRUE(child) << child.error().message();
    const auto result = platform::run_to_end(*child, std::chrono::seconds(60));
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->exit_code, c.exit_code) << result->err;
    EXPECT_TRUE(result->err.ends_with(c.said)) << result->err;
  }
}

}  // namespace
}  // namespace zelvik

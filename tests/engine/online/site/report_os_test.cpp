/*
 * Checks how report_os_name picks the system's name for a report: on Linux the PRETTY_NAME value
 * of os-release, or "linux" when that is missing, empty or unreadable, and on Windows its own
 * word. The table passes os-release through a seam and so does not depend on the machine; the last
 * test reads the real one.
 */
#include "engine/online/site/report_os.hpp"

#include <gtest/gtest.h>

namespace zelvik {
namespace {

TEST(ReportOs, LinuxSendsThePrettyNameElseItsPlatformWord) {
  struct Case {
    std::optional<std::string> os_release;
    std::string os;
  };
  // Quotes of either kind and a trailing carriage return are dropped, and backslash escapes are
  // resolved. A key that merely ends in PRETTY_NAME does not match.
  const Case cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Arch Linux'\r\n", "Arch Linux"},
      {"PRETTY_NAME=Plain\n", "Plain"},
      {R"(PRETTY_NAME="Say \"hi\" \\ \$HOME")", R"(Say "hi" \ $HOME)"},
      {"NAME=Debian\nMY_PRETTY_NAME=\"x\"\n", "linux"},
      {"PRETTY_NAME=\"\"\n", "linux"},
      {"", "linux"},
      {std::nullopt, "linux"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(report_os_name(kLinuxPlatform, {.os_release = [&] { return c.os_release; }}), c.os)
        << c.os_release.value_or("<unreadable>");
  }
  // No registry to read here: the Windows value reports its own word.
  EXPECT_EQ(report_os_name(kWindowsPlatform,
                           {.os_release = [] { return std::optional<std::string>("PRETTY_NAME=x"); }}),
            "windows");
}

TEST(ReportOs, ThisMachineHasAName) {
  const auto name = report_os_name();
  EXPECT_FALSE(name.empty());
  // Linux names its distribution; Windows sends its platform word.
  if (host_platform().os_name == kLinuxPlatform.os_name) {
    EXPECT_NE(name, "windows");
  } else {
    EXPECT_EQ(name, "windows");
  }
}

}  // namespace
}  // namespace zelvik

#include "engine/game/java/java_version.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zelvik {
namespace {

TEST(JavaVersion, ParseMajorTable) {
  const std::vector<std::pair<std::string, std::optional<uint32_t>>> cases = {
      {R"(java version "1.8.0_392")", 8},
      {R"(openjdk version "17.0.9" 2023-10-17)", 17},
      {R"(openjdk version "21" 2023-09-19)", 21},
      {R"(openjdk version "25-ea" 2025-09-16)", 25},
      {R"(openjdk version "9+181")", 9},
      {R"(java version "1")", std::nullopt},
      {R"(java version "1.x")", std::nullopt},
      {R"(java version "")", std::nullopt},
      {R"(java version "x17")", std::nullopt},
      {R"(java version "4294967296")", std::nullopt},
      {R"(java version "17.0.9)", 17},  // no closing quote: to the end
      {"openjdk 17.0.9", std::nullopt},
  };
  for (const auto& [line, major] : cases) EXPECT_EQ(parse_java_major(line), major) << line;
}

TEST(JavaVersion, FindVersionLineSkipsLinesWithoutAVersion) {
  EXPECT_EQ(find_version_line("Picked up JAVA_TOOL_OPTIONS: -Dfoo=1\n"
                              "openjdk version \"17.0.15\" 2025-04-15\n"
                              "OpenJDK 64-Bit Server VM\n"),
            "openjdk version \"17.0.15\" 2025-04-15");
  EXPECT_EQ(find_version_line("  openjdk version \"21.0.2\" 2024-01-16\r\nrest\r\n"),
            "openjdk version \"21.0.2\" 2024-01-16");
  EXPECT_EQ(find_version_line("Error: could not open `jvm.cfg'\n"), std::nullopt);
  EXPECT_EQ(find_version_line(""), std::nullopt);
}

TEST(JavaVersion, LeadingDigits) {
  EXPECT_EQ(leading_digits("21w03a"), "21");
  EXPECT_EQ(leading_digits("w21"), "");
  EXPECT_EQ(leading_digits(""), "");
  EXPECT_EQ(leading_digits("392"), "392");
}

}  // namespace
}  // namespace zelvik

/*
 * Pins down how version strings are parsed and ordered, and how a changelog reply becomes display
 * text. The comparison decides which entries count as newer than a given version and in which
 * order they are printed. Inputs are literals and no state is shared, so the tests can run in any
 * order.
 */
#include "engine/online/update/update_version.hpp"

#include <gtest/gtest.h>

#include "engine/online/update/check_reply.hpp"

namespace zelvik {
namespace {

TEST(CompareVersions, Table) {
  struct Case {
    const char* a;
    const char* b;
    bool newer;
  };
  // True means strictly newer, so equal versions give false in both directions. Labels compare as
  // text, not by number: rc2 beats rc10 because '2' sorts after '1'. 18446744073709551615 is the
  // largest uint64_t; one more no longer fits.
  const Case cases[] = {
      {"1.0.6", "1.0.6-rc1", true},   {"1.0.6-rc1", "1.0.6", false},   {"V1.0.7+42", "1.0.6", true},
      {"1.0.6.0", "1.0.6", false},    {"1.0.6", "1.0.6.0", false},     {"1.0.6-rc10", "1.0.6-rc1", true},
      {"1.0.6-rc2", "1.0.6-rc10", true}, {"  vv2 ", "1.9.9.9", true},   {"1.0.10", "1.0.9", true},
      {"18446744073709551615", "1", true},
      // Invalid on either side: never newer, never older.
      {"1.2.3.4.5", "1.0", false},    {"1.0", "1.2.3.4.5", false},     {"1.x", "1.0", false},
      {"1..2", "1.0", false},         {"1.0-", "0.1", false},          {"18446744073709551616", "1", false},
      {"", "0", false},               {"-rc1", "0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(ParseVersion, PadsToFourAndKeepsTheLabel) {
  const auto value = parse_version("v1.2-beta.1+sha.5");
  // Stops here on an empty result, since the next lines dereference it.
  ASSERT_TRUE(value);
  EXPECT_EQ(value->numbers, (std::array<uint64_t, 4>{1, 2, 0, 0}));
  EXPECT_EQ(value->label, "beta.1");
  EXPECT_FALSE(parse_version("1.0.0.0.0"));
  EXPECT_FALSE(parse_version("+1"));
}

TEST(ChangelogText, NewerEntriesNewestFirstBlankDropped) {
  const auto reply = nlohmann::json::parse(R"({"changelog":[
      {"version":"1.0.5","changes":"old"},
      {"version":"1.0.8","changes":"  восемь \n"},
      {"version":"1.0.9","changes":"   "},
      {"version":"1.0.7","changes":"семь"},
      {"version":7,"changes":"not text"},
      "junk"]})");
  // 1.0.5 is too old and 1.0.9 is blank once trimmed. The malformed entries are skipped without
  // losing the good ones.
  EXPECT_EQ(changelog_text(reply, "1.0.6"), "Версия 1.0.8:\nвосемь\n\nВерсия 1.0.7:\nсемь");
  EXPECT_FALSE(changelog_text(nlohmann::json::parse(R"({"changelog":[{"version":"1.0.5","changes":"x"}]})"), "1.0.6"));
  EXPECT_FALSE(changelog_text(nlohmann::json::parse(R"({"changelog":{}})"), "1.0.6"));
  EXPECT_FALSE(changelog_text(nlohmann::json::array(), "1.0.6"));
}

TEST(ChangelogText, EqualVersionsKeepTheSiteOrder) {
  const auto reply = nlohmann::json::parse(
      R"({"changelog":[{"version":"1.0.7","changes":"a"},{"version":"v1.0.7.0","changes":"b"},{"version":"2","changes":"c"}]})");
  EXPECT_EQ(changelog_text(reply, "1.0.6"), "Версия 2:\nc\n\nВерсия 1.0.7:\na\n\nВерсия v1.0.7.0:\nb");
}

}  // namespace
}  // namespace zelvik

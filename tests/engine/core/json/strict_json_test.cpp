#include "engine/core/json/strict_json.hpp"

#include <gtest/gtest.h>

namespace zelvik {
namespace {

TEST(StrictJson, RefusesWhatPlainParsingAcceptsSilently) {
  struct Case {
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {R"({"a":1,"b":{"a":2}})", true},
      {R"([{"a":1},{"a":2}])", true},
      {"\xEF\xBB\xBF{\"a\":1}", false},
      {R"({"a":1,"a":2})", false},
      {R"({"o":{"k":1,"k":1}})", false},
      {R"({"a":1} trailing)", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_json_strict(c.text).has_value(), c.accepted) << c.text;
    EXPECT_EQ(parse_ordered_json_strict(c.text).has_value(), c.accepted) << c.text;
  }
  EXPECT_EQ((*parse_ordered_json_strict(R"({"z":1,"a":2})")).begin().key(), "z");
}

TEST(StrictJson, MarksAnObjectWithARepeatedKeyAndKeepsItsNeighbours) {
  const auto parsed =
      parse_json_marking_repeats(R"([{"a":1},{"a":1,"a":2},{"l":{"u":1,"u":2}},[1,{"k":0}]])");
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_EQ(parsed->size(), 4u);
  EXPECT_EQ((*parsed)[0], nlohmann::json({{"a", 1}}));
  EXPECT_TRUE((*parsed)[1].is_binary());
  EXPECT_TRUE((*parsed)[2]["l"].is_binary());
  const bool holds[] = {false, true, true, false};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(holds_repeated_key((*parsed)[i]), holds[i]) << i;
  EXPECT_TRUE(holds_repeated_key(*parsed));

  EXPECT_FALSE(parse_json_marking_repeats("\xEF\xBB\xBF[]"));
  EXPECT_FALSE(parse_json_marking_repeats("[1,"));
}

}  // namespace
}  // namespace zelvik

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

}  // namespace
}  // namespace zelvik

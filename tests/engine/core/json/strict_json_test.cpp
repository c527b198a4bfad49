/*
 * Feeds short texts to the JSON readers and checks what each accepts, builds and reports about
 * repeated keys. The strict readers refuse a repeat, the marking one replaces the object that
 * holds it, and the noting one keeps the last member and lists each repeat with its place. The
 * nesting limit and NUL bytes are checked on all of them but the noting one.
 */
#include "engine/core/json/strict_json.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/answers/failure_text.hpp"

namespace zelvik {
namespace {

TEST(StrictJson, RefusesWhatPlainParsingAcceptsSilently) {
  struct Case {
    const char* text;
    bool accepted;
  };
  // A key is repeated only within one object: the first two rows use "a" twice, in different
  // objects, and pass.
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
  // nlohmann::json sorts its keys and would start with "a"; the ordered reader keeps the order of
  // the text.
  EXPECT_EQ((*parse_ordered_json_strict(R"({"z":1,"a":2})")).begin().key(), "z");
}

TEST(StrictJson, MarksAnObjectWithARepeatedKeyAndKeepsItsNeighbours) {
  const auto parsed =
      parse_json_marking_repeats(R"([{"a":1},{"a":1,"a":2},{"l":{"u":1,"u":2}},[1,{"k":0}]])");
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_EQ(parsed->size(), 4u);
  EXPECT_EQ((*parsed)[0], nlohmann::json({{"a", 1}}));
  // Parsing JSON text never yields a binary value, so the mark cannot be taken for real data.
  EXPECT_TRUE((*parsed)[1].is_binary());
  EXPECT_TRUE((*parsed)[2]["l"].is_binary());
  // Element 2 repeats a key only in the object under "l", so its true shows that the search goes
  // down into children.
  const bool holds[] = {false, true, true, false};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(holds_repeated_key((*parsed)[i]), holds[i]) << i;
  EXPECT_TRUE(holds_repeated_key(*parsed));

  EXPECT_FALSE(parse_json_marking_repeats("\xEF\xBB\xBF[]"));
  EXPECT_FALSE(parse_json_marking_repeats("[1,"));
}

TEST(StrictJson, NotesEveryRepeatWithThePointerOfItsObject) {
  const auto noted =
      parse_json_noting_duplicates(R"({"x":1,"list":[0,{"k":1},{"a/b":{"n~":1,"n~":2},"k":1,"k":2}],"x":3})");
  ASSERT_TRUE(noted) << noted.error();
  ASSERT_EQ(noted->duplicates.size(), 3u);
  // Repeats are listed as the text reaches them, so the root's, with its empty pointer, comes
  // last. A pointer escapes the slash in "a/b" as "a~1b", while the key field stays raw.
  EXPECT_EQ(noted->duplicates[0].pointer, "/list/2/a~1b");
  EXPECT_EQ(noted->duplicates[0].key, "n~");
  EXPECT_EQ(noted->duplicates[1].pointer, "/list/2");
  EXPECT_EQ(noted->duplicates[1].key, "k");
  EXPECT_EQ(noted->duplicates[2].pointer, "");
  EXPECT_EQ(noted->duplicates[2].key, "x");
  EXPECT_TRUE(noted->repeats("/list/2", "k"));
  EXPECT_FALSE(noted->repeats("/list/1", "k"));
  // The last of the repeated members is kept.
  EXPECT_EQ(noted->value["x"], 3);
  EXPECT_EQ(noted->value["list"][2]["a/b"]["n~"], 2);
}

std::string nested_arrays(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Everything written by someone else goes through these readers, so each must
// refuse what would crash a later copy or print, and what would hide text.
TEST(BoundedJson, RefusesNulBytesTrailingTextAndNestingBeyondTheLimit) {
  using Reader = Result<nlohmann::json> (*)(std::string_view);
  const Reader readers[] = {parse_json_bounded, parse_json_strict, parse_json_marking_repeats};
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  // With a limit of 512, 511 arrays around one object still pass, while an object, an array and an
  // object around 512 arrays make 515 levels. Texts with a NUL byte need an explicit length,
  // because a string built from a bare literal ends at the first NUL.
  const Case cases[] = {
      {"exactly the limit", nested_arrays(kJsonMaxDepth), true},
      {"objects and arrays count alike",
       std::string(kJsonMaxDepth - 1, '[') + R"({"a":1})" + std::string(kJsonMaxDepth - 1, ']'), true},
      {"one level too deep", nested_arrays(kJsonMaxDepth + 1), false},
      {"a million levels", nested_arrays(1'000'000), false},
      {"too deep inside an object", R"({"libraries":[{"extract":)" + nested_arrays(kJsonMaxDepth) + "}]}",
       false},
      {"text after a NUL byte", std::string("{\"ramMb\":4096}\0garbage", 23), false},
      {"a NUL byte at the end", std::string("{}\0", 3), false},
      {"a NUL byte in a text", std::string("[\"a\0b\"]", 6), false},
      {"an escaped NUL in a text", R"(["a\u0000b"])", true},
      {"text after the value", "[] []", false},
  };
  for (const auto& c : cases) {
    for (auto read : readers) {
      auto parsed = read(c.text);
      EXPECT_EQ(parsed.has_value(), c.accepted) << c.name;
    }
    EXPECT_EQ(parse_ordered_json_strict(c.text).has_value(), c.accepted) << c.name;
  }
  EXPECT_EQ(test::failure_text(parse_json_bounded(nested_arrays(kJsonMaxDepth + 1))),
            "nested deeper than 512 levels");
}

TEST(BoundedJson, LeavesByteOrderMarksAndRepeatedKeysToTheStrictReader) {
  // The bounded reader keeps the last of two equal keys and skips the mark, so a caller that must
  // notice either needs the strict one.
  EXPECT_EQ(*parse_json_bounded(R"({"a":1,"a":2})"), nlohmann::json::parse(R"({"a":2})"));
  EXPECT_TRUE(parse_json_bounded("\xEF\xBB\xBF{}").has_value());
  EXPECT_FALSE(parse_json_strict("\xEF\xBB\xBF{}").has_value());
}

}  // namespace
}  // namespace zelvik

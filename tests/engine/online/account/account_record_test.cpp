/*
 * Pins the JSON form of accounts and sessions and the rules for reading them back. Writers give
 * compact text in a fixed field order. Readers take an object with its fields in any order, or an
 * array in field order, and refuse missing, repeated or mistyped fields. A session holds an
 * account, so the account's rules apply inside it as well.
 */
#include <gtest/gtest.h>

#include "engine/online/account/account.hpp"
#include "engine/online/account/session.hpp"
#include "support/answers/failure_text.hpp"

namespace zelvik {
namespace {

TEST(AccountRecord, IsWrittenCompactInFieldOrder) {
  EXPECT_EQ(write_account_json({7, "A", "b"}), R"({"zelvikId":7,"nick":"A","uuid":"b"})");
  // The largest 64-bit unsigned number must keep all its digits; passing through a double would
  // round it up by one. Quotes are escaped, Cyrillic letters are not.
  EXPECT_EQ(write_account_json({18446744073709551615u, "Ник \"в\" кавычках", ""}),
            R"({"zelvikId":18446744073709551615,"nick":"Ник \"в\" кавычках","uuid":""})");
}

// Unknown fields are skipped, even when repeated, but a second `nick` is refused although either
// value would do. An array needs all three elements: [7,"A"] fails with its length, 2.
TEST(AccountRecord, ReadsStrictlyAndNamesTheField) {
  const struct {
    const char* text;
    Result<Account> result;
  } cases[] = {
      {R"({"uuid":"b","extra":[1,{"x":2}],"nick":"A","zelvikId":7})", Account{7, "A", "b"}},
      {R"([7,"A","b"])", Account{7, "A", "b"}},
      {R"( {"zelvikId":0,"nick":"","uuid":""} )", Account{0, "", ""}},
      {R"({"zelvikId":7,"nick":"A"})", fail("missing field `uuid`")},
      {R"({"zelvikId":7,"nick":"A","nick":"B","uuid":"b"})", fail("duplicate field `nick`")},
      {R"({"zelvikId":7,"nick":"A","uuid":"b","other":1,"other":2})", Account{7, "A", "b"}},
      {R"({"zelvikId":"7","nick":"A","uuid":"b"})", fail("invalid type: string \"7\", expected u64")},
      {R"({"zelvikId":-1,"nick":"A","uuid":"b"})", fail("invalid type: integer `-1`, expected u64")},
      {R"({"zelvikId":7,"nick":5,"uuid":"b"})", fail("invalid type: integer `5`, expected a string")},
      {R"("text")", fail("invalid type: string \"text\", expected struct Account")},
      {R"([7,"A"])", fail("invalid length 2, expected struct Account with 3 elements")},
  };
  // Compares whole results, so a refused row must match in its message too.
  for (const auto& c : cases) EXPECT_EQ(read_account_json(c.text), c.result) << c.text;
}

TEST(SessionRecord, IsWrittenCompactWithTheTokenFirst) {
  EXPECT_EQ(write_session_json({"tok", {7, "A", "b"}}),
            R"({"token":"tok","account":{"zelvikId":7,"nick":"A","uuid":"b"}})");
}

TEST(SessionRecord, ReadsBothFormsAndRefusesTheRest) {
  // Every readable row describes this one session, whichever form it uses.
  const Session expected{"tok", {7, "A", "b"}};
  const struct {
    const char* text;
    bool readable;
  } cases[] = {
      {R"({"account":{"zelvikId":7,"nick":"A","uuid":"b"},"token":"tok"})", true},
      {R"({"token":"tok","account":[7,"A","b"],"more":true})", true},
      {R"(["tok",{"zelvikId":7,"nick":"A","uuid":"b"}])", true},
      {R"({"token":"tok"})", false},
      {R"({"token":"tok","token":"tok","account":[7,"A","b"]})", false},
      {R"({"token":"tok","account":{"zelvikId":7,"nick":"A","nick":"A","uuid":"b"}})", false},
      {R"({"token":"tok","account":[7,"A","b"]} x)", false},
      {R"({"token":1,"account":[7,"A","b"]})", false},
      {R"(["tok"])", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const auto read = read_session_json(c.text);
    EXPECT_EQ(read.has_value(), c.readable) << c.text;
    // A row that is readable against expectation has already been reported above and has no
    // session to compare with.
    if (read && c.readable) {
      EXPECT_EQ(*read, expected) << c.text;
    }
  }
  EXPECT_EQ(test::failure_text(read_session_json(R"({"token":"t"})")), "missing field `account`");
  // This account also lacks `uuid`, yet the repeated `nick` is what gets reported.
  EXPECT_EQ(test::failure_text(
                read_session_json(R"({"token":"t","account":{"zelvikId":7,"nick":"A","nick":"A"}})")),
            "duplicate field `nick`");
}

}  // namespace
}  // namespace zelvik

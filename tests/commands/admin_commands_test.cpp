/*
 * Runs the admin commands from the call's JSON arguments to the request that leaves for the
 * server. A call goes through CommandCaller, the fake account server replies with what was
 * scripted for that path, and the test compares the answer with the body the server received.
 * SignedIn holds the shared state: a home, the server and a saved session whose token appears in
 * the request bodies. Request counts matter as much as answers, since an argument refused locally
 * must leave them unchanged. A reply is scripted before the call that should receive it.
 */
#include "commands/admin_commands.hpp"

#include <gtest/gtest.h>

#include "engine/online/account/session.hpp"
#include "support/answers/command_caller.hpp"
#include "support/files/temp_dir.hpp"
#include "support/services/fake_account_server.hpp"

namespace zelvik {
namespace {

using nlohmann::json;
using test::answered;
using test::CommandCaller;
using test::FakeAccountServer;
using test::FakeMember;
using test::IsolatedHome;
using test::rejected;
using test::Reply;
namespace paths = test::account_paths;

// The closing true is what sets this member apart from kPlayer: AdminStatus expects true for this
// session and false for the other.
const FakeMember kAdmin{"Admin", "pw", {1, "Admin", "ad-1"}, "tok-admin", std::nullopt, true};
const FakeMember kPlayer{"Steve", "pw", {7, "Steve", "0f2c-77"}, "tok-steve"};

// The home is declared first, so it exists before the server and the caller and is destroyed after
// them. The server knows both members whichever one signs in, so a test picks its role by the
// constructor argument alone.
struct SignedIn {
  IsolatedHome home;
  FakeAccountServer server;
  CommandCaller commands;

  explicit SignedIn(const FakeMember& member = kAdmin) {
    server.add_member(kAdmin);
    server.add_member(kPlayer);
    // ASSERT_TRUE cannot stand in a constructor because it expands to a return statement, so a
    // failed save is reported but the test carries on.
    EXPECT_TRUE(save_session(member.token, member.account));
  }
};

// The id stays a json value so that a test can pass a number, a string or a boolean just as the
// page might. The default reason is a valid one, which leaves the id or the nick as the only thing
// under test.
json rename_args(json id, std::string nick, std::string reason = "оскорбительный ник") {
  return {{"zelvikId", std::move(id)}, {"newNick", std::move(nick)}, {"reason", std::move(reason)}};
}

// The row with "ab" and a blank reason breaks both rules and gets the nick's text, which pins the
// order of the checks.
TEST(AdminRename, ChecksTheNickThenTheReasonBeforeAnyRequest) {
  SignedIn s;
  // This one reply serves every row that is sent, so the answer holds Abc_1 even when the row's
  // nick is "abc".
  s.server.script(paths::kAdminRename, Reply::json(R"({"ok":true,"nick":"Abc_1"})"));
  const std::string nick_text = "Ник: 3–16 символов, латиница, цифры и _.";
  // The edges are 3 and 16 characters after trimming: "abc" and the 16-character nick pass, "ab"
  // and the 17-character one do not. "Стив" has an allowed length and fails on its letters alone.
  // The last row shows that an ideographic space (U+3000) counts as blank in a reason.
  const struct {
    const char* nick;
    const char* reason;
    const char* refusal;  // nothing when sent
  } cases[] = {
      {" Abc_1 ", " спам ", nullptr},
      {"abc", "r", nullptr},
      {"A234567890123456", "r", nullptr},
      {"ab", "r", nick_text.c_str()},
      {"A2345678901234567", "r", nick_text.c_str()},
      {"Стив", "r", nick_text.c_str()},
      {"a-b", "r", nick_text.c_str()},
      {"a.b", "r", nick_text.c_str()},
      {"a b", "r", nick_text.c_str()},
      {"   ", "r", nick_text.c_str()},
      {"ab", " \t ", nick_text.c_str()},
      {"Steve", " \t\u3000 ", "Укажите причину."},
  };
  for (const auto& c : cases) {
    // The server is shared by the rows, so each one is measured against the count just before its
    // own call.
    const auto before = s.server.count(paths::kAdminRename);
    const auto answer = s.commands.call("admin_rename", rename_args(42, c.nick, c.reason));
    if (c.refusal) {
      EXPECT_EQ(answer, rejected(c.refusal)) << c.nick;
      EXPECT_EQ(s.server.count(paths::kAdminRename), before) << c.nick;
    } else {
      EXPECT_EQ(answer, answered(R"({"nick":"Abc_1","ok":true})")) << c.nick;
      EXPECT_EQ(s.server.count(paths::kAdminRename), before + 1) << c.nick;
    }
  }
  // Request 0 belongs to the first row, so this also shows that " Abc_1 " and " спам " are trimmed
  // before sending and that the number 42 leaves as the string "42".
  EXPECT_EQ(s.server.requests(paths::kAdminRename).at(0).body,
            R"({"accessToken":"tok-admin","newNick":"Abc_1","reason":"спам","zelvikId":"42"})");
}

// The page's numbers are exact only up to 2^53: an account number comes as
// its digits and reaches the server digit for digit, over the whole unsigned
// 64-bit range.
TEST(AdminRename, SendsTheAccountNumberAsItsDecimalDigits) {
  SignedIn s;
  s.server.script(paths::kAdminRename, Reply::json("{}"));
  // 9007199254740993 is 2^53 + 1, which a double would round to ...992. 9223372036854775808 is
  // 2^63, one past the signed range, and 18446744073709551615 is 2^64 - 1. "007" leaves as "7", so
  // text is parsed and written anew rather than copied.
  const std::pair<json, const char*> cases[] = {
      {42, "42"},
      {"42", "42"},
      {0, "0"},
      {"9007199254740993", "9007199254740993"},
      {"9223372036854775808", "9223372036854775808"},
      {"18446744073709551615", "18446744073709551615"},
      {18446744073709551615ULL, "18446744073709551615"},
      {"007", "7"},
  };
  for (const auto& [id, sent] : cases) {
    EXPECT_EQ(s.commands.call("admin_rename", rename_args(id, "Steve_2")), answered("{}")) << id;
    EXPECT_EQ(s.server.bodies(paths::kAdminRename).back()["zelvikId"], sent) << id;
  }
}

// The wording depends on what is wrong. Text that is not plain digits, such as "-5" or "+42", is
// an invalid type, while the number -5 and the digits of 2^64 have a readable form but lie out of
// range, so they are an invalid value.
TEST(AdminRename, AnAccountNumberThatIsNoUnsigned64BitIntegerIsAnArgumentError) {
  SignedIn s;
  const std::pair<json, const char*> cases[] = {
      {1.5, "invalid type: floating point `1.5`, expected u64"},
      {"1.5", "invalid type: string \"1.5\", expected u64"},
      {"", "invalid type: string \"\", expected u64"},
      {"-", "invalid type: string \"-\", expected u64"},
      {" 42", "invalid type: string \" 42\", expected u64"},
      {"+42", "invalid type: string \"+42\", expected u64"},
      {"4e2", "invalid type: string \"4e2\", expected u64"},
      {"-5", "invalid type: string \"-5\", expected u64"},
      {-5, "invalid value: integer `-5`, expected u64"},
      {"18446744073709551616", "invalid value: string \"18446744073709551616\", expected u64"},
      {true, "invalid type: boolean `true`, expected u64"},
  };
  for (const auto& [id, reason] : cases) {
    EXPECT_EQ(s.commands.call("admin_rename", rename_args(id, "Steve_2")),
              rejected(std::string("invalid args `zelvikId` for command `admin_rename`: ") + reason));
  }
  // This looks at requests on all paths, so a bad id may not cause a call of any other kind
  // either.
  EXPECT_TRUE(s.server.fixture().requests().empty());
}

// The page reads the player's account number as text, exactly as the server
// sent it; the rest of the record is handed on unchanged.
TEST(AdminPlayerRecords, CarryTheAccountNumberAsDecimalText) {
  SignedIn s;
  // The number turns into text, text stays as it is, a missing number is not added, and a reply
  // that is no object passes through untouched.
  const struct {
    const char* reply;
    const char* answer;
  } cases[] = {
      {R"({"zelvikId":18446744073709551615,"nick":"Steve","staticId":77})",
       R"({"nick":"Steve","staticId":77,"zelvikId":"18446744073709551615"})"},
      {R"({"zelvikId":9007199254740993,"nick":"Alex"})", R"({"nick":"Alex","zelvikId":"9007199254740993"})"},
      {R"({"zelvikId":"42","nick":"Alex"})", R"({"nick":"Alex","zelvikId":"42"})"},
      {R"({"nick":"Alex"})", R"({"nick":"Alex"})"},
      {R"([1,2])", R"([1,2])"},
  };
  for (const auto& c : cases) {
    // Both commands hand a player record back to the page, so they get the same reply and must
    // convert it alike. Scripting a path again replaces its reply for the next row.
    s.server.script(paths::kAdminPlayer, Reply::json(c.reply));
    s.server.script(paths::kAdminRename, Reply::json(c.reply));
    EXPECT_EQ(s.commands.call("admin_find_player", {{"query", "Steve"}}), answered(c.answer)) << c.reply;
    EXPECT_EQ(s.commands.call("admin_rename", rename_args("7", "Steve_2")), answered(c.answer)) << c.reply;
  }
}

// The limit applies after trimming: the first code is 202 bytes as typed and exactly 200 when
// sent. The page gets null, not the server's object.
TEST(AdminUnlock, TrimsTheCodeAndLimitsItTo200Bytes) {
  SignedIn s;
  s.server.script(paths::kAdminUnlock, Reply::json(R"({"unlocked":true})"));
  const std::string longest(200, 'k');
  EXPECT_EQ(s.commands.call("admin_unlock", {{"code", " " + longest + "\n"}}), answered("null"));
  EXPECT_EQ(s.server.requests(paths::kAdminUnlock).at(0).body,
            R"({"accessToken":"tok-admin","code":")" + longest + R"("})");
  // One byte too many, blanks only and nothing at all share one refusal, and the count below stays
  // at 1 because none of them is sent.
  for (const std::string& code : {longest + "k", std::string("  "), std::string()}) {
    EXPECT_EQ(s.commands.call("admin_unlock", {{"code", code}}), rejected("Неверный код или нет доступа."));
  }
  EXPECT_EQ(s.server.count(paths::kAdminUnlock), 1u);

  // A refusal by the server keeps the server's own text instead of the local one.
  s.server.script(paths::kAdminUnlock, FakeAccountServer::refusal(403, "Код неверен"));
  EXPECT_EQ(s.commands.call("admin_unlock", {{"code", "1234"}}), rejected("Код неверен"));
}

// Bytes are counted, not letters: the 16 Cyrillic letters take 32 bytes and pass, and a
// seventeenth makes 34 and is refused.
TEST(AdminFindPlayer, LimitsTheTrimmedQueryTo32Bytes) {
  SignedIn s;
  s.server.script(paths::kAdminPlayer, Reply::json(R"({"zelvikId":7,"nick":"Steve"})"));
  const std::string cyrillic16 = "абвгдежзийклмноп";
  const struct {
    std::string query;
    bool sent;
  } cases[] = {
      {std::string(32, 'q'), true},
      {" " + cyrillic16 + " ", true},
      {std::string(33, 'q'), false},
      {cyrillic16 + "р", false},
      {" \t ", false},
  };
  for (const auto& c : cases) {
    const auto answer = s.commands.call("admin_find_player", {{"query", c.query}});
    if (c.sent) {
      EXPECT_EQ(answer, answered(R"({"nick":"Steve","zelvikId":"7"})")) << c.query;
    } else {
      EXPECT_EQ(answer, rejected("Введите ник или ZELVIK ID.")) << c.query;
    }
  }
  // Comparing the whole list proves that exactly the two accepted queries were sent, the second
  // without its outer blanks.
  EXPECT_EQ(s.server.bodies(paths::kAdminPlayer),
            (std::vector<json>{{{"accessToken", "tok-admin"}, {"query", std::string(32, 'q')}},
                               {{"accessToken", "tok-admin"}, {"query", cyrillic16}}}));
}

// An unreachable server and a missing session both read as "not an admin" rather than as an error.
TEST(AdminStatus, AsksTheServerAndNeverFails) {
  {
    SignedIn s(kAdmin);
    EXPECT_EQ(s.commands.call("admin_status"), answered("true"));
    s.server.go_offline();
    EXPECT_EQ(s.commands.call("admin_status"), answered("false"));
  }
  {
    SignedIn s(kPlayer);
    EXPECT_EQ(s.commands.call("admin_status"), answered("false"));
    clear_session();
    EXPECT_EQ(s.commands.call("admin_status"), answered("false"));
    // The one request is from the call made while signed in; after clear_session the answer comes
    // without asking the server.
    EXPECT_EQ(s.server.count(paths::kAdminStatus), 1u);
  }
}

// The success replies include plain text and a 204 without a body, so the command must not depend
// on the body being JSON.
TEST(AdminLock, AnswersNullWhateverTheServerSendsWithSuccess) {
  SignedIn s;
  for (Reply reply : {Reply::json(R"({"locked":true})"), Reply::json("[1,2]"), Reply::text(200, "ok"),
                      Reply{.status = 204}}) {
    s.server.script(paths::kAdminLock, reply);
    EXPECT_EQ(s.commands.call("admin_lock"), answered("null"));
  }
  EXPECT_EQ(s.server.bodies(paths::kAdminLock).back(), (json{{"accessToken", "tok-admin"}}));
  // "boom" carries no message in JSON form, so the text is built from the status code.
  s.server.script(paths::kAdminLock, Reply::text(500, "boom"));
  EXPECT_EQ(s.commands.call("admin_lock"), rejected("Ошибка сервера ZELVIK ID (500)"));
  clear_session();
  for (const char* command : {"admin_lock", "admin_unlock", "admin_find_player", "admin_rename"}) {
    // One object holds the keys of all four commands. Keys a command does not know are ignored, so
    // each call gets past argument decoding and stops at the missing session.
    const json args = {{"code", "c"}, {"query", "q"}, {"zelvikId", 1}, {"newNick", "Steve"}, {"reason", "r"}};
    EXPECT_EQ(s.commands.call(command, args), rejected("Войдите в ZELVIK ID.")) << command;
  }
  // Four successes and the 500 make five; the call without a session adds nothing.
  EXPECT_EQ(s.server.count(paths::kAdminLock), 5u);
}

}  // namespace
}  // namespace zelvik

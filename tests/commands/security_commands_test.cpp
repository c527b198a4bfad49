/*
 * Drives the account commands for security settings, recovery and password change against a
 * scripted account server, and checks both the answer the page gets and the body the server
 * received. Each test starts from a SignedIn, so a session is on disk before the first call, and
 * the tests of the signed-out state clear it later. A reply is scripted for a path before the
 * command that asks for it runs. The server's request log then shows what was sent, or that a
 * refusal was made without sending anything.
 */
#include "commands/security_commands.hpp"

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
using test::IsolatedHome;
using test::rejected;
using test::Reply;
namespace paths = test::account_paths;

// The account saved beside the token. It is compared again after refusals to show that the stored
// session kept both.
const Account kSteve{7, "Steve", "0f2c-77"};

// The order of the members matters: home comes first, so the constructor saves the session inside
// the isolated home, and that home outlives the server and the caller.
struct SignedIn {
  IsolatedHome home;
  FakeAccountServer server;
  CommandCaller commands;

  SignedIn() { EXPECT_TRUE(save_session("tok-saved", kSteve)); }
};

// The paths are taken exactly as they come; anything else is refused before a
// single byte leaves the computer.
TEST(SecurityCall, PathsOutsideTheListAreRefusedWithoutARequest) {
  SignedIn s;
  // Rows differ from a listed path by one detail each, such as a trailing slash, upper case, a
  // leading space or a query, or name a path of another command. /zelvik/security shows that the
  // two lists are separate: security_call takes it, recover_call does not.
  const std::pair<const char*, const char*> cases[] = {
      {"security_call", "/zelvik/2fa/enable/"},
      {"security_call", "/ZELVIK/2fa/enable"},
      {"security_call", " /zelvik/2fa/enable"},
      {"security_call", "/zelvik/2fa/enable?x=1"},
      {"security_call", "/zelvik/password"},
      {"security_call", "/zelvik/recover/start"},
      {"security_call", "/zelvik/admin/rename"},
      {"security_call", ""},
      {"recover_call", "/zelvik/security"},
      {"recover_call", "/zelvik/recover/options/../../admin/unlock"},
      {"recover_call", "/zelvik/login"},
  };
  for (const auto& [command, path] : cases) {
    // A session is saved and the body is a plain object, so the path is the one thing left to
    // refuse.
    EXPECT_EQ(s.commands.call(command, {{"path", path}, {"body", {{"code", "1"}}}}),
              rejected("Недопустимый запрос."))
        << command << " " << path;
  }
  // One server serves the whole table, so a single request from any row would show here.
  EXPECT_TRUE(s.server.fixture().requests().empty());
}

TEST(SecurityCall, SendsAnObjectBodyWithTheSavedTokenAndHandsTheReplyOn) {
  SignedIn s;
  // The reply's keys are deliberately unsorted. The expected answer has them in ascending order at
  // both levels (qr before secret, a before z), while the array keeps its order 2, 1.
  s.server.script(paths::kTwoFactorSetup, Reply::json(R"({"secret":"ABC","qr":{"z":1,"a":[2,1]}})"));
  // A body that is not an object counts as an empty one and gains just the token. In the last row
  // the page supplies its own accessToken, and the saved one must replace it while code stays.
  const struct {
    json body;
    json sent;
  } cases[] = {
      {nullptr, {{"accessToken", "tok-saved"}}},
      {json::array({1, 2}), {{"accessToken", "tok-saved"}}},
      {"x", {{"accessToken", "tok-saved"}}},
      {5, {{"accessToken", "tok-saved"}}},
      {{{"accessToken", "forged"}, {"code", "123456"}}, {{"accessToken", "tok-saved"}, {"code", "123456"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s.commands.call("security_call", {{"path", "/zelvik/2fa/setup"}, {"body", c.body}}),
              answered(R"({"qr":{"a":[2,1],"z":1},"secret":"ABC"})"));
    // The server collects the bodies of all rows, so the newest one belongs to this row.
    EXPECT_EQ(s.server.bodies(paths::kTwoFactorSetup).back(), c.sent) << c.body;
  }
  // Every listed path reaches the server as it is.
  for (const char* path :
       {paths::kAccount, paths::kSecurity, paths::kSecurityNotify, paths::kTwoFactorEnable,
        paths::kTwoFactorDisable, paths::kTwoFactorBackup, paths::kEmailStart, paths::kEmailConfirm,
        paths::kEmailUnlink, paths::kTelegramLink, paths::kTelegramUnlink}) {
    s.server.script(path, Reply::json(R"({"ok":true})"));
    EXPECT_EQ(s.commands.call("security_call", {{"path", path}, {"body", {{"enabled", true}}}}),
              answered(R"({"ok":true})"))
        << path;
    // Comparing the whole list also proves that the call made exactly one request to the path.
    EXPECT_EQ(s.server.bodies(path),
              (std::vector<json>{json({{"accessToken", "tok-saved"}, {"enabled", true}})}));
  }
}

TEST(SecurityCall, RefusalsPassThroughAndNothingLocalChanges) {
  SignedIn s;
  // The refusal code TwoFactorRequired turns into the [2fa] prefix of the answer. The 401 below
  // carries no code, so its text arrives bare.
  s.server.script(paths::kTwoFactorDisable,
                  FakeAccountServer::refusal(403, "Нужен код", "TwoFactorRequired"));
  s.server.script(paths::kAccount, FakeAccountServer::refusal(401, "Сессия истекла, войдите заново"));
  EXPECT_EQ(s.commands.call("security_call", {{"path", "/zelvik/2fa/disable"}, {"body", json::object()}}),
            rejected("[2fa]Нужен код"));
  EXPECT_EQ(s.commands.call("account_info"), rejected("Сессия истекла, войдите заново"));
  // Even a 401 that calls the session expired leaves the saved token and account in place.
  EXPECT_EQ(load_session(), (Session{"tok-saved", kSteve}));
  s.server.go_offline();
  const auto offline = s.commands.call("logout_others");
  ASSERT_TRUE(offline.error);
  // Only the beginning is compared, because the rest is the reason for the failed connection.
  EXPECT_TRUE(offline.error->starts_with("Сервер ZELVIK ID недоступен: ")) << *offline.error;
}

TEST(RecoverCall, SendsNoSavedTokenAndWorksSignedOut) {
  SignedIn s;
  s.server.script(paths::kRecoverOptions, Reply::json(R"({"telegram":true,"email":"s***@mail.ru"})"));
  // The session is still saved during this call, so the missing token in the body checked below is
  // the command's doing and not a lack of one.
  EXPECT_EQ(
      s.commands.call("recover_call", {{"path", "/zelvik/recover/options"}, {"body", {{"login", "Steve"}}}}),
      answered(R"({"email":"s***@mail.ru","telegram":true})"));
  clear_session();
  // A 204 has no body, and the page gets null for it.
  s.server.script(paths::kRecoverConfirm, Reply{.status = 204});
  EXPECT_EQ(s.commands.call("recover_call", {{"path", "/zelvik/recover/confirm"}, {"body", "x"}}),
            answered("null"));
  EXPECT_EQ(s.server.bodies(paths::kRecoverOptions), (std::vector<json>{json{{"login", "Steve"}}}));
  // The string body "x" was replaced by an empty object, and no token was added to it.
  EXPECT_EQ(s.server.requests(paths::kRecoverConfirm).at(0).body, "{}");
}

// The page's numbers are exact only up to 2^53: an account number in any
// answer of the account server reaches it as its digits, wherever it stands.
TEST(AccountCommands, AccountNumbersReachThePageAsText) {
  SignedIn s;
  // This is 2^64 - 1, the top of an unsigned 64-bit number. The other reply has 2^53 + 1 inside an
  // array, which a double would round to 9007199254740992, and an id that is already text and must
  // not be quoted twice.
  s.server.script(paths::kAccount, Reply::json(R"({"nick":"Steve","zelvikId":18446744073709551615})"));
  s.server.script(paths::kSecurity,
                  Reply::json(R"({"sessions":[{"zelvikId":9007199254740993,"device":"pc"}],"zelvikId":"5"})"));
  EXPECT_EQ(s.commands.call("account_info"), answered(R"({"nick":"Steve","zelvikId":"18446744073709551615"})"));
  EXPECT_EQ(s.commands.call("security_call", {{"path", "/zelvik/security"}, {"body", nullptr}}),
            answered(R"({"sessions":[{"device":"pc","zelvikId":"9007199254740993"}],"zelvikId":"5"})"));
}

TEST(AccountCommands, SendOnlyTheTokenAndNeedASession) {
  SignedIn s;
  s.server.script(paths::kAccount, Reply::json(R"({"nick":"Steve","email":null})"));
  s.server.script(paths::kLogoutOthers, Reply::json(R"({"ended":2})"));
  EXPECT_EQ(s.commands.call("account_info"), answered(R"({"email":null,"nick":"Steve"})"));
  EXPECT_EQ(s.commands.call("logout_others"), answered(R"({"ended":2})"));
  EXPECT_EQ(s.server.requests(paths::kAccount).at(0).body, R"({"accessToken":"tok-saved"})");
  EXPECT_EQ(s.server.requests(paths::kLogoutOthers).at(0).body, R"({"accessToken":"tok-saved"})");

  clear_session();
  for (const char* command : {"account_info", "logout_others"}) {
    EXPECT_EQ(s.commands.call(command), rejected("Войдите в ZELVIK ID.")) << command;
  }
  EXPECT_EQ(s.commands.call("security_call", {{"path", "/zelvik/security"}, {"body", nullptr}}),
            rejected("Войдите в ZELVIK ID."));
  // The new password has ten characters and would pass the length check, so the refusal comes from
  // the missing session.
  EXPECT_EQ(s.commands.call("change_password", {{"oldPassword", "old"}, {"newPassword", "достаточно"}}),
            rejected("Войдите в ZELVIK ID."));
  // The two requests are those of the signed-in half; the four refused calls added none.
  EXPECT_EQ(s.server.fixture().requests().size(), 2u);
}

// Eight characters, counted as characters and not as bytes; nothing trimmed.
TEST(ChangePassword, CountsCharactersOfTheNewPassword) {
  SignedIn s;
  s.server.script(paths::kPassword, Reply::json(R"({"ok":true})"));
  // Six Cyrillic letters and two digits make exactly eight characters.
  EXPECT_EQ(s.commands.call("change_password", {{"oldPassword", " старый "}, {"newPassword", "пароль12"}}),
            answered(R"({"ok":true})"));
  // Seven Cyrillic letters take 14 bytes in UTF-8, so a check that counted bytes would let this
  // one through.
  EXPECT_EQ(s.commands.call("change_password", {{"oldPassword", ""}, {"newPassword", "абвгдеж"}}),
            rejected("Новый пароль — не короче 8 символов."));
  // Three spaces and five letters make eight; trimming would leave five and refuse it.
  EXPECT_EQ(s.commands.call("change_password", {{"oldPassword", "x"}, {"newPassword", "   абвгд"}}),
            answered(R"({"ok":true})"));
  EXPECT_EQ(s.commands.call("change_password", {{"oldPassword", "x"}, {"newPassword", "1234567"}}),
            rejected("Новый пароль — не короче 8 символов."));
  const auto bodies = s.server.requests(paths::kPassword);
  // Only the two accepted passwords reached the server. The test stops here on any other count,
  // since the lines below index the list.
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0].body,
            R"({"accessToken":"tok-saved","newPassword":"пароль12","oldPassword":" старый "})");
  EXPECT_EQ(s.server.bodies(paths::kPassword)[1]["newPassword"], "   абвгд");
}

}  // namespace
}  // namespace zelvik

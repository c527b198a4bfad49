/*
 * Checks how account requests turn a server's reply into a JSON value or an AccountError, and what
 * they send to get it. A test builds an IsolatedHome and a FakeAccountServer, scripts the reply
 * for a path, makes the call, then compares the outcome and, where it matters, the requests the
 * server recorded. Calls that need a sign-in take their token from the stored session, so
 * save_session has to run before them. Failures are told apart by kind: no connection, a body that
 * broke off or grew too long, a refusal by status, or no session.
 */
#include "engine/online/account/account_client.hpp"

#include <gtest/gtest.h>

#include "engine/online/account/session.hpp"
#include "support/files/temp_dir.hpp"
#include "support/services/fake_account_server.hpp"

namespace zelvik {
namespace {

using test::FakeAccountServer;
using test::IsolatedHome;
using test::Reply;

constexpr const char* kPath = "/zelvik/test";

TEST(AccountRequest, ReadsEveryKindOfReply) {
  IsolatedHome home;
  FakeAccountServer server;
  // The two quotes count towards the limit, so kAccountReplyLimit - 2 letters make a body of
  // exactly the limit.
  const std::string exact_limit = "\"" + std::string(kAccountReplyLimit - 2, 'a') + "\"";
  // A trailing blank is legal JSON, so only the size, one byte past the limit, can fail this body.
  const std::string over_limit = exact_limit + " ";
  // Room for 400,000 levels within the size limit: refused by the reader, not
  // copied level by level until the stack runs out.
  const std::string deep = std::string(400000, '[') + std::string(400000, ']');
  // Under a success status, a body that cannot be parsed still succeeds and gives a JSON null.
  // Under an error status the text is `errorMessage` if that is a string, even an empty one, and
  // otherwise a fallback with the status. An `error` of exactly TwoFactorRequired puts [2fa] in
  // front: a 403 without a message gives "[2fa]Ошибка сервера ZELVIK ID (403)". Size outranks
  // status: an overlong 500 is BodyFailed, not Refused.
  const struct {
    const char* what;
    Reply reply;
    AccountResult result;
  } cases[] = {
      {"204", Reply::text(204, ""), nullptr},
      {"200 empty", Reply::text(200, ""), nullptr},
      {"200 plain text", Reply::text(200, "hello"), nullptr},
      {"200 nested too deep", Reply::json(deep), nullptr},
      {"401 nested too deep", Reply::json(deep, 401),
       std::unexpected(AccountError{AccountFailure::Refused, 401, "Ошибка сервера ZELVIK ID (401)"})},
      {"201 object", Reply::json(R"({"ok":true})", 201), nlohmann::json{{"ok", true}}},
      {"401 empty message", Reply::json(R"({"errorMessage":"","error":"X"})", 401),
       std::unexpected(AccountError{AccountFailure::Refused, 401, ""})},
      {"403 two-factor without message", Reply::json(R"({"error":"TwoFactorRequired"})", 403),
       std::unexpected(AccountError{AccountFailure::Refused, 403, "[2fa]Ошибка сервера ZELVIK ID (403)"})},
      {"401 two-factor with message",
       Reply::json(R"({"error":"TwoFactorRequired","errorMessage":"Нужен код"})", 401),
       std::unexpected(AccountError{AccountFailure::Refused, 401, "[2fa]Нужен код"})},
      {"other letter case", Reply::json(R"({"error":"twofactorrequired","errorMessage":"m"})", 401),
       std::unexpected(AccountError{AccountFailure::Refused, 401, "m"})},
      {"trailing blank", Reply::json(R"({"error":"TwoFactorRequired ","errorMessage":"m"})", 401),
       std::unexpected(AccountError{AccountFailure::Refused, 401, "m"})},
      {"message not a string", Reply::json(R"({"errorMessage":5})", 400),
       std::unexpected(AccountError{AccountFailure::Refused, 400, "Ошибка сервера ZELVIK ID (400)"})},
      {"500 HTML", Reply::text(500, "<html><body>Bad gateway</body></html>"),
       std::unexpected(AccountError{AccountFailure::Refused, 500, "Ошибка сервера ZELVIK ID (500)"})},
      {"exactly 1 MiB", Reply::json(exact_limit), nlohmann::json(std::string(kAccountReplyLimit - 2, 'a'))},
      {"1 MiB and a byte", Reply::json(over_limit),
       std::unexpected(AccountError{AccountFailure::BodyFailed, 200, "ответ больше 1 МБ"})},
      {"1 MiB and a byte, refused", Reply::json(over_limit, 500),
       std::unexpected(AccountError{AccountFailure::BodyFailed, 500, "ответ больше 1 МБ"})},
  };
  for (const auto& c : cases) {
    server.script(kPath, c.reply);
    const auto result = account_request("POST", kPath, nlohmann::json::object());
    // Stops on a mismatch, because the branches below read the same side of both results, and one
    // of them would not hold it.
    ASSERT_EQ(result.has_value(), c.result.has_value()) << c.what;
    if (result) {
      EXPECT_EQ(*result, *c.result) << c.what;
    } else {
      EXPECT_EQ(result.error().kind, c.result.error().kind) << c.what;
      EXPECT_EQ(result.error().status, c.result.error().status) << c.what;
      EXPECT_EQ(result.error().text, c.result.error().text) << c.what;
    }
  }
}

TEST(AccountRequest, SendsCompactSortedJsonOrNoBodyAtAll) {
  IsolatedHome home;
  FakeAccountServer server;
  server.script(kPath, Reply::json("{}"));
  // The keys go in as b, a and come out as a, b, since nlohmann::json keeps object keys sorted.
  ASSERT_TRUE(account_request("POST", kPath, nlohmann::json{{"b", "б"}, {"a", 1}}));
  // std::nullopt leaves out both the body and its Content-Type header.
  ASSERT_TRUE(account_request("GET", kPath, std::nullopt));
  const auto requests = server.requests(kPath);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, R"({"a":1,"b":"б"})");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].body, "");
  EXPECT_EQ(requests[1].header("Content-Type"), std::nullopt);
}

TEST(AccountRequest, TellsAFailureBeforeTheReplyFromOneWhileReadingIt) {
  IsolatedHome home;
  FakeAccountServer server;
  server.go_offline();
  const auto unreachable = account_request("POST", kPath, nlohmann::json::object());
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().kind, AccountFailure::Unreachable);
  // Only the start is fixed; the connection detail after the bracket is left open.
  EXPECT_TRUE(unreachable.error().text.starts_with("Сервер ZELVIK ID недоступен: нет связи ("))
      << unreachable.error().text;

  server.go_online();
  // In full these 1,002 bytes are valid JSON, so the failure comes from the cut at 100 and not
  // from the content.
  Reply cut = Reply::json(std::string(1000, ' ') + "{}");
  cut.cut_at = 100;
  server.script(kPath, cut);
  const auto broken = account_request("POST", kPath, nlohmann::json::object());
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, AccountFailure::BodyFailed);
  EXPECT_TRUE(broken.error().text.starts_with("нет связи (")) << broken.error().text;
}

TEST(AccountRequestAuthed, WithoutASessionSendsNothing) {
  IsolatedHome home;
  FakeAccountServer server;
  // A good reply is waiting, so the refusal below can only come from the missing session.
  server.script(kPath, Reply::json("{}"));
  const auto result = account_request_authed(kPath, nlohmann::json::object());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, AccountFailure::NoSession);
  EXPECT_EQ(result.error().text, "Войдите в ZELVIK ID.");
  EXPECT_FALSE(is_admin());
  // Asks for requests to any path, so one sent by is_admin would show up here too.
  EXPECT_TRUE(server.fixture().requests().empty());
}

TEST(AccountRequestAuthed, PutsTheSavedTokenInTheBody) {
  IsolatedHome home;
  FakeAccountServer server;
  ASSERT_TRUE(save_session("saved-token", {7, "Steve", "u"}));
  server.script(kPath, Reply::json("{}"));
  // The caller's own accessToken loses to the saved one, while its other fields go through
  // unchanged.
  ASSERT_TRUE(account_request_authed(kPath, {{"accessToken", "caller's"}, {"code", "123"}}));
  EXPECT_EQ(server.requests(kPath).at(0).body, R"({"accessToken":"saved-token","code":"123"})");
  EXPECT_EQ(server.requests(kPath).at(0).method, "POST");
}

TEST(IsAdmin, OnlyTheBooleanTrueCounts) {
  IsolatedHome home;
  FakeAccountServer server;
  ASSERT_TRUE(save_session("tok", {7, "Steve", "u"}));
  // The last row says admin but carries a 403: a refused request grants nothing, whatever its body
  // holds.
  const struct {
    Reply reply;
    bool admin;
  } cases[] = {
      {Reply::json(R"({"admin":true})"), true},
      {Reply::json(R"({"admin":"true"})"), false},
      {Reply::json(R"({"admin":1})"), false},
      {Reply::json(R"({"admin":false})"), false},
      {Reply::json(R"({})"), false},
      {Reply::json("null"), false},
      {Reply::json(R"({"admin":true})", 403), false},
  };
  for (const auto& c : cases) {
    server.script(test::account_paths::kAdminStatus, c.reply);
    EXPECT_EQ(is_admin(), c.admin) << c.reply.body << " " << c.reply.status;
  }
  const auto asked = server.requests(test::account_paths::kAdminStatus);
  // Most rows expect false, which a request that never arrived would give as well; the index below
  // also needs an entry.
  ASSERT_FALSE(asked.empty()) << "no question reached the account server";
  EXPECT_EQ(asked[0].body, R"({"accessToken":"tok"})");
}

}  // namespace
}  // namespace zelvik

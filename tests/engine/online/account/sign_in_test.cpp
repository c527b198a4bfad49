/*
 * Drives account_login and validate_session against a fake account server and checks the returned
 * Result, the request that reached the server and the session left on disk. Each test makes its
 * own isolated home and server, sets up a member, a scripted reply or a saved session, and then
 * calls the function under test. The last two tests hold the server's answer behind a gate, so
 * that a sign-out or another sign-in happens between the request and its reply.
 */
#include "engine/online/account/sign_in.hpp"

#include <gtest/gtest.h>

#include <future>

#include "engine/core/fs/folders.hpp"
#include "engine/online/account/account_client.hpp"
#include "engine/online/account/machine_id.hpp"
#include "support/files/temp_dir.hpp"
#include "support/services/fake_account_server.hpp"

namespace zelvik {
namespace {

using test::FakeAccountServer;
using test::FakeMember;
using test::IsolatedHome;
using test::read_file;
using test::Reply;
namespace paths = test::account_paths;

// The password has a space at either end, so code that trimmed it the way the login is trimmed
// would send a different string and fail the body comparison.
const FakeMember kSteve{"Steve", "  pass word ", {7, "Steve", "0f2c-77"}, "tok-steve"};
const FakeMember kAlex{"Alex", "pw", {8, "Alex", "a1ex"}, "tok-alex"};

// What validate_session answers: who is signed in, or nobody.
Result<std::optional<Account>> signed_in(const Account& account) { return account; }
Result<std::optional<Account>> nobody() { return std::optional<Account>(); }

TEST(AccountLogin, SendsTheExactBodyAndSavesTheSession) {
  IsolatedHome home;
  FakeAccountServer server;
  server.add_member(kSteve);
  const auto account = account_login("  Steve\t", "  pass word ", std::string(" 123456 "));
  ASSERT_TRUE(account) << account.error();
  EXPECT_EQ(*account, kSteve.account);
  EXPECT_EQ(load_session(), (Session{"tok-steve", kSteve.account}));
  // The body is compared as text, so key order and spacing count too. The login and the code
  // arrive trimmed, while the password keeps its spaces.
  EXPECT_EQ(server.requests(paths::kLogin).at(0).body,
            R"({"hwid":")" + machine_id() +
                R"(","launcher":"zelvik-rp-launcher/1.0.6","login":"Steve","otp":"123456",)"
                R"("password":"  pass word "})");
}

TEST(AccountLogin, SendsTheOneTimeCodeOnlyWhenOneWasTyped) {
  IsolatedHome home;
  FakeAccountServer server;
  server.add_member(kSteve);
  // No code, an empty one and a blank one all have to leave the "otp" key out, not send it empty.
  const std::optional<std::string> codes[] = {std::nullopt, std::string(""), std::string(" \t ")};
  for (const auto& code : codes) {
    ASSERT_TRUE(account_login("Steve", kSteve.password, code));
    EXPECT_FALSE(server.bodies(paths::kLogin).back().contains("otp"));
  }
}

TEST(AccountLogin, EmptyInputSendsNothing) {
  IsolatedHome home;
  FakeAccountServer server;
  // A login of spaces counts as empty because it is trimmed first. One missing half is enough to
  // refuse the pair.
  const std::pair<const char*, const char*> inputs[] = {{"   ", "pw"}, {"Steve", ""}, {"", ""}};
  for (const auto& [login, password] : inputs) {
    EXPECT_EQ(account_login(login, password, std::nullopt), fail("Введите ZELVIK ID (или ник) и пароль."));
  }
  EXPECT_TRUE(server.fixture().requests().empty());
}

// A refusal reaches the caller with the server's own text, including the "[2fa]" prefix. In the
// scripted replies an id that is not a non-negative integer ("7", -7 or 7.5) becomes 0 and the
// sign-in still succeeds, but a missing profile id, an empty token or a wrong JSON shape fails it.
TEST(AccountLogin, PassesRefusalsThroughAndSavesNothingIncomplete) {
  IsolatedHome home;
  FakeAccountServer server;
  FakeMember guarded = kSteve;
  guarded.otp = "111222";
  server.add_member(guarded);
  EXPECT_EQ(account_login("Steve", kSteve.password, std::nullopt), fail("[2fa]Введите код из приложения"));
  EXPECT_EQ(account_login("Steve", "wrong", std::nullopt), fail("Неверный ZELVIK ID или пароль"));

  const struct {
    const char* reply;
    Result<Account> result;
  } cases[] = {
      {R"({"accessToken":"t","zelvikId":"7","profile":{"name":"N","id":"i"}})", Account{0, "N", "i"}},
      {R"({"accessToken":"t","zelvikId":-7,"profile":{"name":"N","id":"i"}})", Account{0, "N", "i"}},
      {R"({"accessToken":"t","zelvikId":7.5,"profile":{"name":"N","id":"i"}})", Account{0, "N", "i"}},
      {R"({"accessToken":"t","profile":{"name":"N"}})", fail("Сервер ZELVIK ID ответил неполными данными.")},
      {R"({"accessToken":"","profile":{"name":"N","id":"i"}})",
       fail("Сервер ZELVIK ID ответил неполными данными.")},
      {R"({"accessToken":"t","profile":"N"})", fail("Сервер ZELVIK ID ответил неполными данными.")},
      {R"(["t"])", fail("Сервер ZELVIK ID ответил неполными данными.")},
  };
  for (const auto& c : cases) {
    // The first three cases write secrets.bin. Without a new home for each case that file would
    // still be there when the fourth checks that nothing was saved.
    IsolatedHome fresh;
    server.script(paths::kLogin, Reply::json(c.reply));
    EXPECT_EQ(account_login("Steve", "pw", std::nullopt), c.result) << c.reply;
    EXPECT_EQ(std::filesystem::exists(data_dir() / "secrets.bin"), c.result.has_value()) << c.reply;
  }
}

TEST(AccountLogin, AVaultThatRefusesTheSaveFailsTheSignIn) {
  IsolatedHome home;
  FakeAccountServer server;
  server.add_member(kSteve);
  // One stray byte stands where the vault should be. The server accepts the password, so the error
  // can only come from saving, and the caller gets that error, not an account.
  test::write_file(data_dir() / "secrets.bin", "x");
  EXPECT_EQ(account_login("Steve", kSteve.password, std::nullopt),
            fail("хранилище секретов повреждено или создано другой версией лаунчера — удали "
                 "secrets.bin, чтобы войти заново"));
}

TEST(ValidateSession, NobodySignedInSendsNothing) {
  IsolatedHome home;
  FakeAccountServer server;
  EXPECT_EQ(validate_session(), nobody());
  EXPECT_EQ(server.count(paths::kValidate), 0u);
}

// Failures that say nothing about the token keep the session: no connection, 5xx, 429, 408, or a
// reply that is too long or cut short. The other 4xx answers listed here remove it.
TEST(ValidateSession, KeepsTheSessionUnlessTheServerRefusesIt) {
  IsolatedHome home;
  FakeAccountServer server;
  // One byte over the limit is the smallest reply that has to be rejected for its size.
  const std::string over_limit(kAccountReplyLimit + 1, ' ');
  // The full body is 4002 bytes and the connection ends after 10, so the reply breaks off while it
  // is being read.
  Reply cut = Reply::json(std::string(4000, ' ') + "{}");
  cut.cut_at = 10;
  const struct {
    const char* what;
    std::optional<Reply> reply;  // none: the server cannot be reached
    bool kept;
  } cases[] = {
      {"unreachable", std::nullopt, true},
      {"500", Reply::text(500, "<html>oops</html>"), true},
      {"502", Reply::json(R"({"errorMessage":"шлюз"})", 502), true},
      {"429", Reply::json("{}", 429), true},
      {"408", Reply::json("{}", 408), true},
      {"over 1 MiB", Reply::json(over_limit), true},
      {"cut while reading", cut, true},
      {"400", Reply::json("{}", 400), false},
      {"401", FakeAccountServer::refusal(401, "Сессия истекла"), false},
      {"403 two-factor", Reply::json(R"({"error":"TwoFactorRequired"})", 403), false},
      {"404", Reply::json("{}", 404), false},
      {"499", Reply::json("{}", 499), false},
  };
  for (const auto& c : cases) {
    // Saved again for each case, because a refused case before it has removed the session.
    ASSERT_TRUE(save_session(kSteve.token, kSteve.account));
    // The raw bytes are kept so that a kept session can be shown to leave the file itself
    // unchanged, not just its decoded content.
    const auto before = read_file(data_dir() / "secrets.bin");
    if (c.reply) {
      server.go_online();
      server.script(paths::kValidate, *c.reply);
    } else {
      server.go_offline();
    }
    const auto result = validate_session();
    // Even a refused token is a successful Result: it holds an empty optional, not an error.
    ASSERT_TRUE(result) << c.what;
    if (c.kept) {
      EXPECT_EQ(*result, kSteve.account) << c.what;
      EXPECT_EQ(read_file(data_dir() / "secrets.bin"), before) << c.what;
    } else {
      EXPECT_EQ(*result, std::nullopt) << c.what;
      EXPECT_EQ(load_session(), std::nullopt) << c.what;
    }
  }
}

// The reply carries a new name and a different token. The name is saved, but the stored token
// stays "tok-steve", the one that was sent.
TEST(ValidateSession, RefreshesTheIdentityButNeverTheToken) {
  IsolatedHome home;
  FakeAccountServer server;
  ASSERT_TRUE(save_session(kSteve.token, kSteve.account));
  server.script(
      paths::kValidate,
      Reply::json(R"({"accessToken":"other","zelvikId":7,"profile":{"name":"Steve2","id":"0f2c-77"}})"));
  const Account renamed{7, "Steve2", "0f2c-77"};
  EXPECT_EQ(validate_session(), signed_in(renamed));
  EXPECT_EQ(load_session(), (Session{kSteve.token, renamed}));
  const auto checks = server.requests(paths::kValidate);
  ASSERT_EQ(checks.size(), 1u) << "the check never reached the account server";
  EXPECT_EQ(checks[0].body, R"({"accessToken":"tok-steve"})");

  // An incomplete reply is the error and the session stays as it was.
  server.script(paths::kValidate, Reply::text(200, ""));
  EXPECT_EQ(validate_session(), fail("Сервер ZELVIK ID ответил неполными данными."));
  EXPECT_EQ(load_session(), (Session{kSteve.token, renamed}));
}

// The check answers only once the test opens the gate.
struct HeldCheck {
  FakeAccountServer& server;
  // Built from server, so it has to be declared after it: members are initialised in declaration
  // order.
  std::shared_ptr<test::Gate> gate = server.fixture().make_gate();
  std::future<Result<std::optional<Account>>> result;

  // Returns once the request has arrived, so validate_session has already sent the saved token and
  // is waiting for its answer. The count of 1 fits only the first check on a server. EXPECT_ is
  // used because the ASSERT_ macros cannot return from a constructor.
  HeldCheck(FakeAccountServer& s, Reply reply) : server(s) {
    reply.pause_at = 0;
    reply.resume = gate;
    server.script(paths::kValidate, reply);
    // A deferred task would start only at get(), and the wait below would never see its request.
    result = std::async(std::launch::async, [] { return validate_session(); });
    EXPECT_TRUE(server.fixture().wait_for_count(paths::kValidate, 1));
  }
  // To be called once: the gate has to open before get(), which blocks until the check ends and
  // leaves the future empty.
  Result<std::optional<Account>> finish() {
    gate->open();
    return result.get();
  }
};

TEST(ValidateSession, ASignOutDuringTheCheckIsNotUndone) {
  IsolatedHome home;
  FakeAccountServer server;
  ASSERT_TRUE(save_session(kSteve.token, kSteve.account));
  HeldCheck check(server, FakeAccountServer::session_reply(kSteve));
  // The held reply accepts the token, so writing its identity back would sign the user in again.
  clear_session();
  EXPECT_EQ(check.finish(), nobody());
  EXPECT_EQ(load_session(), std::nullopt);
}

TEST(ValidateSession, ANewSignInDuringTheCheckIsKept) {
  IsolatedHome home;
  FakeAccountServer server;
  server.add_member(kAlex);
  ASSERT_TRUE(save_session(kSteve.token, kSteve.account));
  HeldCheck check(server, FakeAccountServer::refusal(401, "Сессия истекла"));
  // The login uses another path than the held one and finishes while the check is still waiting.
  // The 401 that follows concerns Steve's token and must not remove Alex's session.
  ASSERT_TRUE(account_login("Alex", "pw", std::nullopt));
  EXPECT_EQ(check.finish(), signed_in(kAlex.account));
  EXPECT_EQ(load_session(), (Session{kAlex.token, kAlex.account}));
}

}  // namespace
}  // namespace zelvik

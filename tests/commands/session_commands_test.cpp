/*
 * Runs the sign-in, registration, session check, sign-out and status commands against a fake
 * account server, and looks at the answer, the requests sent and the session left on disk. A
 * member added to the server is what makes a login or a session check succeed, while the other
 * paths answer with scripted replies. Registration takes both: a scripted reply for the register
 * request, then a login answered from the member. Each test creates its isolated home before the
 * server and the caller, so sessions saved in one test do not reach the next.
 */
#include "commands/session_commands.hpp"

#include <gtest/gtest.h>

#include "engine/online/account/machine_id.hpp"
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

// The password holds a space and Cyrillic letters, so the body check in the registration test
// shows that it is sent unchanged.
const FakeMember kSteve{"Steve", "секрет 12", {7, "Steve", "0f2c-77"}, "tok-steve"};
// The account number as decimal text: the page's numbers are exact only up to 2^53.
constexpr const char* kSteveJson = R"({"zelvikId":"7","nick":"Steve","uuid":"0f2c-77"})";

TEST(ZelvikLogin, AsksForTheCodeThenSignsInWithIt) {
  IsolatedHome home;
  FakeAccountServer server;
  // Only this copy asks for a code; the other tests add kSteve as it is and sign in without one.
  FakeMember guarded = kSteve;
  guarded.otp = "246810";
  server.add_member(guarded);
  CommandCaller commands;

  // A right password without a code is refused with the [2fa] prefix, which sets this refusal
  // apart from the one for a wrong password below.
  EXPECT_EQ(commands.call("zelvik_login", {{"login", " Steve "}, {"password", kSteve.password}}),
            rejected("[2fa]Введите код из приложения"));
  // Half a sign-in must leave nothing behind: the session is saved only once the code is accepted.
  EXPECT_EQ(load_session(), std::nullopt);
  EXPECT_EQ(commands.call("zelvik_login", {{"login", "Steve"}, {"password", "wrong"}, {"otp", nullptr}}),
            rejected("Неверный ZELVIK ID или пароль"));

  EXPECT_EQ(
      commands.call("zelvik_login", {{"login", "Steve"}, {"password", kSteve.password}, {"otp", "246810"}}),
      answered(kSteveJson));
  EXPECT_EQ(load_session(), (Session{"tok-steve", kSteve.account}));
  EXPECT_EQ(server.bodies(paths::kLogin).back()["otp"], "246810");
  EXPECT_EQ(commands.call("zelvik_login", {{"login", "  "}, {"password", "x"}}),
            rejected("Введите ZELVIK ID (или ник) и пароль."));
  // The three calls with a login reached the server. The blank one, nothing but spaces, was
  // refused before a request was made.
  EXPECT_EQ(server.count(paths::kLogin), 3u);
}

TEST(ZelvikRegister, RegistersTheTrimmedNickThenSignsInWithIt) {
  IsolatedHome home;
  FakeAccountServer server;
  server.add_member(kSteve);
  server.script(paths::kRegister, Reply::json(R"({"ok":true})"));
  CommandCaller commands;

  // The argument may be missing, null, padded or blank. The server gets a claimCode string in all
  // four cases: "  CLAIM-7 \t" becomes "CLAIM-7", and the other three become "".
  const struct {
    std::optional<json> claim;  // the argument, when given
    const char* sent;
  } cases[] = {{std::nullopt, ""}, {json(nullptr), ""}, {json("  CLAIM-7 \t"), "CLAIM-7"}, {json(" "), ""}};
  for (const auto& c : cases) {
    json args = {{"nick", "  Steve "}, {"password", kSteve.password}};
    // The key is left out altogether for nullopt, which tests a missing argument apart from one
    // given as null.
    if (c.claim) args["claimCode"] = *c.claim;
    // The answer is the account from the login that follows the registration, as the register
    // reply holds nothing but ok.
    EXPECT_EQ(commands.call("zelvik_register", args), answered(kSteveJson)) << args;
    EXPECT_EQ(server.bodies(paths::kRegister).back(), (json{{"nick", "Steve"},
                                                            {"password", kSteve.password},
                                                            {"hwid", machine_id()},
                                                            {"claimCode", c.sent}}));
    EXPECT_EQ(server.bodies(paths::kLogin).back()["login"], "Steve");
    // The login after a registration leaves otp out instead of sending it as null or empty.
    EXPECT_FALSE(server.bodies(paths::kLogin).back().contains("otp"));
  }
  // The members in ascending order of their names, compactly.
  EXPECT_EQ(server.requests(paths::kRegister).back().body,
            R"({"claimCode":"","hwid":")" + machine_id() + R"(","nick":"Steve","password":"секрет 12"})");
  EXPECT_EQ(load_session(), (Session{"tok-steve", kSteve.account}));
}

TEST(ZelvikRegister, ARefusedRegistrationSignsNobodyIn) {
  IsolatedHome home;
  FakeAccountServer server;
  // The member exists, so a login tried after the refusal would succeed and save a session. That
  // gives the zero login count below its meaning.
  server.add_member(kSteve);
  // The code NickTaken adds no prefix to the answer; the page gets the message alone.
  server.script(paths::kRegister, FakeAccountServer::refusal(409, "Ник уже занят", "NickTaken"));
  CommandCaller commands;
  // Nothing is judged locally: an empty nick goes to the server as it is.
  EXPECT_EQ(commands.call("zelvik_register", {{"nick", "Steve"}, {"password", kSteve.password}}),
            rejected("Ник уже занят"));
  EXPECT_EQ(commands.call("zelvik_register", {{"nick", ""}, {"password", ""}}), rejected("Ник уже занят"));
  EXPECT_EQ(server.bodies(paths::kRegister).back()["nick"], "");
  EXPECT_EQ(server.count(paths::kLogin), 0u);
  EXPECT_EQ(load_session(), std::nullopt);
}

// The largest account number reaches the page digit for digit, from the
// sign-in and from the session check alike.
TEST(ZelvikSession, TheAccountNumberReachesThePageAsItsDigits) {
  IsolatedHome home;
  FakeAccountServer server;
  FakeMember largest = kSteve;
  // This is 2^64 - 1. As a double it would turn into 18446744073709551616, which is another
  // account number.
  largest.account.zelvikId = 18446744073709551615u;
  server.add_member(largest);
  CommandCaller commands;
  const std::string page_account = R"({"zelvikId":"18446744073709551615","nick":"Steve","uuid":"0f2c-77"})";
  EXPECT_EQ(commands.call("zelvik_login", {{"login", "Steve"}, {"password", kSteve.password}}),
            answered(page_account));
  EXPECT_EQ(commands.call("zelvik_session"), answered(page_account));
  // The digits are text for the page only; the stored session gives the same unsigned number back.
  EXPECT_EQ(load_session(), (Session{"tok-steve", largest.account}));
}

TEST(ZelvikSession, AnswersNullWithoutARequestWhenNobodyIsSignedIn) {
  IsolatedHome home;
  FakeAccountServer server;
  server.add_member(kSteve);
  CommandCaller commands;
  EXPECT_EQ(commands.call("zelvik_session"), answered("null"));
  // With no saved token there is nothing to ask about, so the null comes without contacting the
  // server.
  EXPECT_TRUE(server.fixture().requests().empty());

  ASSERT_TRUE(save_session(kSteve.token, kSteve.account));
  EXPECT_EQ(commands.call("zelvik_session"), answered(kSteveJson));
  // Exactly one check was sent, holding the token and none of the account's fields.
  EXPECT_EQ(server.bodies(paths::kValidate), (std::vector<json>{json{{"accessToken", "tok-steve"}}}));

  // A token the server no longer knows: signed out.
  ASSERT_TRUE(save_session("tok-old", kSteve.account));
  // No member has tok-old. The page gets null, as if nobody had signed in, and not an error, and
  // the saved session is removed.
  EXPECT_EQ(commands.call("zelvik_session"), answered("null"));
  EXPECT_EQ(load_session(), std::nullopt);
}

// Whatever the server does, the saved session is gone afterwards.
TEST(ZelvikLogout, AlwaysClearsTheSessionAndAnswersNull) {
  // The server is put into its state by a function because each row builds a new server, along
  // with a new home and session.
  const struct {
    const char* name;
    std::function<void(FakeAccountServer&)> server_state;
  } cases[] = {
      {"accepted", [](FakeAccountServer& s) { s.script(paths::kLogout, Reply::json("{}")); }},
      {"failing", [](FakeAccountServer& s) { s.script(paths::kLogout, Reply::text(500, "down")); }},
      {"unreachable", [](FakeAccountServer& s) { s.go_offline(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IsolatedHome home;
    FakeAccountServer server;
    c.server_state(server);
    CommandCaller commands;
    ASSERT_TRUE(save_session(kSteve.token, kSteve.account));
    EXPECT_EQ(commands.call("zelvik_logout"), answered("null"));
    EXPECT_EQ(load_session(), std::nullopt);
    // An offline server receives nothing, so only the other two rows can show that the token was
    // sent.
    if (std::string_view(c.name) != "unreachable") {
      EXPECT_EQ(server.bodies(paths::kLogout), (std::vector<json>{json{{"accessToken", "tok-steve"}}}));
    }
  }
}

// A store that cannot be rewritten (here a folder stands where its new copy
// is written) still loses the sign-in: the store file goes. Where even that
// fails, the page hears why and which file to remove.
TEST(ZelvikLogout, ASignInThatCannotBeRewrittenAwayIsRemovedOrReported) {
  IsolatedHome home;
  FakeAccountServer server;
  CommandCaller commands;
  ASSERT_TRUE(save_session(kSteve.token, kSteve.account));
  const auto store = vault_file_path();
  // The inner folder keeps the blocking one from being empty, so it can be neither overwritten by
  // a file nor deleted by a plain remove.
  std::filesystem::create_directories(store.parent_path() / "secrets.bin.tmp" / "inside");
  EXPECT_EQ(commands.call("zelvik_logout"), answered("null"));
  EXPECT_FALSE(std::filesystem::exists(store));
  EXPECT_EQ(load_session(), std::nullopt);

  // The obstacle has to go before the next save, which needs the same temporary path, and is put
  // back before the second sign-out.
  std::filesystem::remove_all(store.parent_path() / "secrets.bin.tmp");
  ASSERT_TRUE(save_session(kSteve.token, kSteve.account));
  std::filesystem::create_directories(store.parent_path() / "secrets.bin.tmp" / "inside");
  // A second dispatcher is needed because the seams are handed over at registration. It runs each
  // job at once, so the answer is complete when invoke returns.
  Dispatcher dispatcher{[](std::function<void()> job) { job(); }};
  SessionCommandSeams seams;
  // With the rewrite blocked by the folder and the removal failing here, both ways of dropping the
  // sign-in are closed.
  seams.store.remove = [](const std::filesystem::path&) { return std::make_error_code(std::errc::device_or_resource_busy); };
  register_session_commands(dispatcher, seams);
  test::CommandAnswer answer;
  ASSERT_TRUE(dispatcher.invoke({"zelvik_logout", json::object(), std::make_shared<test::RecordingResponder>(answer), nullptr}));
  EXPECT_EQ(answer, rejected("Выход не сохранён: вход не удалось убрать из файла " + store.string() +
                             " (Device or resource busy (os error 16)) — удали этот файл сам, иначе при следующем "
                             "запуске вход вернётся."));
  // The session still loads, which is what the message warns of: the sign-in comes back at the
  // next start.
  EXPECT_EQ(load_session(), (Session{kSteve.token, kSteve.account}));
}

TEST(ZelvikLogout, WithoutASessionSendsNothing) {
  IsolatedHome home;
  FakeAccountServer server;
  CommandCaller commands;
  EXPECT_EQ(commands.call("zelvik_logout"), answered("null"));
  // Signing out twice is harmless: the answer is the same null, and there is no token to send.
  EXPECT_TRUE(server.fixture().requests().empty());
}

TEST(ZelvikStatus, SendsNoBodyAndNoTokenAndHandsTheReplyOn) {
  IsolatedHome home;
  FakeAccountServer server;
  server.script(paths::kStatus,
                Reply::json(R"({"players":{"online":3,"max":50},"discord":"https://d.example"})"));
  CommandCaller commands;
  // A session is saved although the command needs none, so the empty body below proves that the
  // token is held back.
  ASSERT_TRUE(save_session(kSteve.token, kSteve.account));
  EXPECT_EQ(commands.call("zelvik_status"),
            answered(R"({"discord":"https://d.example","players":{"max":50,"online":3}})"));
  const auto request = server.requests(paths::kStatus).at(0);
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.body, "");

  // A successful reply that is not JSON becomes null, while the 503 below is an error that names
  // the status and leaves the server's own text out.
  server.script(paths::kStatus, Reply::text(200, "not json"));
  EXPECT_EQ(commands.call("zelvik_status"), answered("null"));
  server.script(paths::kStatus, Reply::text(503, "busy"));
  EXPECT_EQ(commands.call("zelvik_status"), rejected("Ошибка сервера ZELVIK ID (503)"));
}

}  // namespace
}  // namespace zelvik

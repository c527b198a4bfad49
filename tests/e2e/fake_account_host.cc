// The fake account server as a program of its own, for the whole-program
// tests: it knows one member (Steve), accepts registrations of new nicks and
// recovers a password by a code sent to Telegram. It prints one JSON line,
// {"port":N,"ca":"<PEM>"}: the loopback port where it answers as the account
// host and the authority that signed its certificate. Then, for every line
// "log" read from standard input, it prints the requests so far as a JSON
// array of {method, path, body}; it ends when standard input closes.
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "support/servers/test_ca.hpp"
#include "support/services/fake_account_server.hpp"

namespace {

using zelvik::Account;
using zelvik::test::FakeAccountServer;
using zelvik::test::FakeMember;
using zelvik::test::FixtureRequest;
using zelvik::test::Reply;
namespace paths = zelvik::test::account_paths;

constexpr const char* kRecoveryCode = "482913";

nlohmann::json body_of(const FixtureRequest& request) {
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  return body.is_object() ? body : nlohmann::json::object();
}

std::string text_of(const nlohmann::json& body, const char* name) {
  return body.contains(name) && body[name].is_string() ? body[name].get<std::string>() : std::string();
}

}  // namespace

int main() {
  FakeAccountServer server;
  std::mutex mutex;
  std::vector<std::string> nicks = {"Steve"};
  server.add_member({"Steve", "correct horse 7", {100001, "Steve", "5a1c-0001"}, "tok-steve"});

  server.script(paths::kRegister, [&](const FixtureRequest& request) {
    const auto body = body_of(request);
    const std::string nick = text_of(body, "nick");
    std::lock_guard lock(mutex);
    for (const auto& taken : nicks) {
      if (taken == nick) return FakeAccountServer::refusal(409, "Этот ник уже занят", "NickTaken");
    }
    nicks.push_back(nick);
    const uint64_t id = 100000 + nicks.size();
    server.add_member({nick, text_of(body, "password"), {id, nick, "5a1c-" + std::to_string(id)},
                       "tok-" + nick});
    return Reply::json(R"({"ok":true})");
  });
  server.script(paths::kRecoverOptions, Reply::json(R"({"email":"","telegram":true})"));
  server.script(paths::kRecoverStart, Reply::json(R"({"sentTo":"Telegram"})"));
  // The right code sets the new password: the member can sign in with it.
  server.script(paths::kRecoverConfirm, [&](const FixtureRequest& request) {
    const auto body = body_of(request);
    if (text_of(body, "code") != kRecoveryCode) return FakeAccountServer::refusal(400, "Неверный код");
    server.add_member({text_of(body, "login"), text_of(body, "newPassword"), {100001, "Steve", "5a1c-0001"},
                       "tok-steve-2"});
    return Reply::json(R"({"ok":true,"twoFactor":false})");
  });

  std::cout << nlohmann::json{{"port", server.fixture().port()}, {"ca", zelvik::test::test_ca().pem()}}.dump()
            << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    if (line != "log") continue;
    nlohmann::json log = nlohmann::json::array();
    for (const auto& request : server.fixture().requests()) {
      log.push_back({{"method", request.method}, {"path", request.path}, {"body", body_of(request)}});
    }
    std::cout << log.dump() << std::endl;
  }
  return 0;
}

/*
 * Answers sign-in, session checks and admin checks from a list of members held in memory. The
 * constructor first routes the account host to the fixture server and then installs three
 * handlers, which a test can replace by scripting the same path. Sign-in looks a member up by
 * login and password; the other two go through member_by_token. The list is shared between the
 * test and the handlers, so each access takes mutex_.
 */
#include "support/services/fake_account_server.hpp"

#include "engine/core/net/endpoints.hpp"

namespace zelvik::test {

namespace {

// Parsing runs with exceptions off, and a body that is not JSON becomes null, so handlers treat it
// like a body without fields.
nlohmann::json body_json(const FixtureRequest& request) {
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  return body.is_discarded() ? nlohmann::json() : body;
}

// A missing field, a field that is not a string and a body that is not an object all give an empty
// string, the same as a field sent empty.
std::string text_of(const nlohmann::json& body, const char* name) {
  if (!body.is_object() || !body.contains(name) || !body[name].is_string()) return {};
  return body[name].get<std::string>();
}

FixtureServer::Options account_host_options(bool keeps_connections) {
  FixtureServer::Options options;
  options.host_names = {std::string(kAccountHost)};
  if (keeps_connections) {
    options.requests_per_connection = 1000;
    options.idle_time = std::chrono::seconds(75);
  }
  return options;
}

}  // namespace

FakeAccountServer::FakeAccountServer() : FakeAccountServer(false) {}

FakeAccountServer::FakeAccountServer(bool keeps_connections) : server_(account_host_options(keeps_connections)) {
  go_online();
  // The handlers keep this pointer, so the object must stay at its address while the server can
  // call them.
  server_.route(account_paths::kLogin, [this](const FixtureRequest& r) { return login(r); });
  server_.route(account_paths::kValidate, [this](const FixtureRequest& r) { return validate(r); });
  server_.route(account_paths::kAdminStatus, [this](const FixtureRequest& r) { return admin_status(r); });
}

// Only the route changes: the fixture server keeps running with its scripts and request log, so
// go_online() picks up where it left off.
void FakeAccountServer::go_offline() { scope_.route(std::string(kAccountHost) + ":443", closed_.port()); }

void FakeAccountServer::go_online() { scope_.route(std::string(kAccountHost) + ":443", server_.port()); }

void FakeAccountServer::add_member(FakeMember member) {
  std::lock_guard lock(mutex_);
  members_.push_back(std::move(member));
}

std::vector<FixtureRequest> FakeAccountServer::requests(std::string_view path) const {
  std::vector<FixtureRequest> found;
  for (auto& request : server_.requests()) {
    if (request.path == path) found.push_back(std::move(request));
  }
  return found;
}

std::vector<nlohmann::json> FakeAccountServer::bodies(std::string_view path) const {
  std::vector<nlohmann::json> found;
  for (const auto& request : requests(path)) found.push_back(body_json(request));
  return found;
}

Reply FakeAccountServer::session_reply(const FakeMember& member) {
  const nlohmann::json reply = {
      {"accessToken", member.token},
      {"zelvikId", member.account.zelvikId},
      {"profile", {{"name", member.account.nick}, {"id", member.account.uuid}}},
  };
  return Reply::json(reply.dump());
}

Reply FakeAccountServer::refusal(int status, std::string_view message, std::string_view code) {
  nlohmann::json reply = {{"errorMessage", message}};
  // The "error" key is left out entirely when there is no code, rather than sent empty.
  if (!code.empty()) reply["error"] = code;
  return Reply::json(reply.dump(), status);
}

Reply FakeAccountServer::login(const FixtureRequest& request) {
  const auto body = body_json(request);
  std::lock_guard lock(mutex_);
  for (const auto& member : members_) {
    if (member.login != text_of(body, "login") || member.password != text_of(body, "password")) {
      continue;
    }
    // Checked only after login and password match, so a wrong password never reveals that a code
    // is needed. A missing code reads as empty and gets the same refusal as a wrong one: with otp
    // "123456", both no code and "000000" give TwoFactorRequired.
    if (member.otp && text_of(body, "otp") != *member.otp) {
      return refusal(401, "Введите код из приложения", "TwoFactorRequired");
    }
    return session_reply(member);
  }
  return refusal(401, "Неверный ZELVIK ID или пароль", "InvalidCredentials");
}

// Returns a copy, so callers can build their reply after the lock is released.
std::optional<FakeMember> FakeAccountServer::member_by_token(const nlohmann::json& body) {
  const std::string token = text_of(body, "accessToken");
  std::lock_guard lock(mutex_);
  for (const auto& member : members_) {
    // The empty check keeps a request without a token from matching a member whose token was left
    // empty.
    if (!token.empty() && member.token == token) return member;
  }
  return std::nullopt;
}

Reply FakeAccountServer::validate(const FixtureRequest& request) {
  const auto member = member_by_token(body_json(request));
  if (!member) return refusal(401, "Сессия истекла, войдите заново", "InvalidToken");
  return session_reply(*member);
}

Reply FakeAccountServer::admin_status(const FixtureRequest& request) {
  const auto member = member_by_token(body_json(request));
  if (!member) return refusal(401, "Сессия истекла, войдите заново", "InvalidToken");
  // A known member without admin rights gets a normal answer with false; only an unknown token is
  // refused.
  return Reply::json(nlohmann::json{{"admin", member->admin}}.dump());
}

}  // namespace zelvik::test

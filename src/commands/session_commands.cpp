#include "commands/session_commands.hpp"

#include "base/text.hpp"
#include "commands/account_reply.hpp"
#include "commands/command_args.hpp"
#include "engine/online/account/account_client.hpp"
#include "engine/online/account/machine_id.hpp"
#include "engine/online/account/session.hpp"
#include "engine/online/account/sign_in.hpp"

namespace zelvik {
namespace {

using Outcome = Result<nlohmann::ordered_json>;

Outcome signed_in(const Result<Account>& account) {
  if (!account) return fail(account.error());
  return account_for_page(*account);
}

Outcome login(const CommandArgs& args, EventSink&) {
  std::optional<std::string> otp;
  if (args[2].is_string()) otp = text_arg(args[2]);
  return signed_in(account_login(text_arg(args[0]), text_arg(args[1]), otp));
}

// The server judges the nick and password; a refused registration signs
// nobody in. The sign-in that follows uses the nick as it was registered.
Outcome register_account(const CommandArgs& args, EventSink&) {
  const std::string nick(trim_unicode(text_arg(args[0])));
  const std::string& password = text_arg(args[1]);
  const nlohmann::json body = {
      {"nick", nick},
      {"password", password},
      {"hwid", machine_id()},
      {"claimCode", trim_unicode(text_arg(args[2]))},
  };
  if (auto registered = account_request("POST", "/zelvik/register", body); !registered) {
    return fail(std::move(registered.error().text));
  }
  return signed_in(account_login(nick, password, std::nullopt));
}

Outcome check_session(const CommandArgs&, EventSink&) {
  auto account = validate_session();
  if (!account) return fail(std::move(account.error()));
  if (!*account) return nullptr;
  return account_for_page(**account);
}

// Signing out never fails: the server is told when it can be, and the saved
// session goes whatever it answers.
Outcome logout(const CommandArgs&, EventSink&) {
  if (const auto session = load_session()) {
    (void)account_request("POST", "/zelvik/logout", nlohmann::json{{"accessToken", session->token}});
  }
  clear_session();
  return nullptr;
}

Outcome server_status(const CommandArgs&, EventSink&) {
  return account_reply(account_request("GET", "/zelvik/status", std::nullopt));
}

}  // namespace

void register_session_commands(Dispatcher& dispatcher) {
  dispatcher.set_body("zelvik_login", login);
  dispatcher.set_body("zelvik_register", register_account);
  dispatcher.set_body("zelvik_session", check_session);
  dispatcher.set_body("zelvik_logout", logout);
  dispatcher.set_body("zelvik_status", server_status);
}

}  // namespace zelvik

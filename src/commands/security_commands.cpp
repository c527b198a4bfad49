#include "commands/security_commands.hpp"

#include <algorithm>
#include <array>

#include "base/text.hpp"
#include "commands/account_reply.hpp"
#include "commands/command_args.hpp"

namespace zelvik {
namespace {

using Outcome = Result<nlohmann::ordered_json>;

constexpr size_t kMinPasswordChars = 8;

// The account server's security paths the page may reach for the signed-in
// account, compared exactly as they arrive.
constexpr std::array<std::string_view, 12> kSecurityPaths{
    "/zelvik/account",       "/zelvik/security",     "/zelvik/security/notify", "/zelvik/2fa/setup",
    "/zelvik/2fa/enable",    "/zelvik/2fa/disable",  "/zelvik/2fa/backup",      "/zelvik/email/start",
    "/zelvik/email/confirm", "/zelvik/email/unlink", "/zelvik/telegram/link",   "/zelvik/telegram/unlink",
};

// The recovery paths, for a player who cannot sign in.
constexpr std::array<std::string_view, 3> kRecoverPaths{
    "/zelvik/recover/options",
    "/zelvik/recover/start",
    "/zelvik/recover/confirm",
};

bool allowed(std::span<const std::string_view> paths, const std::string& path) {
  return std::ranges::find(paths, path) != paths.end();
}

// The page's body when it is an object; any other value is an empty one.
nlohmann::json object_body(const nlohmann::json& body) {
  return body.is_object() ? body : nlohmann::json::object();
}

size_t unicode_length(std::string_view text) {
  size_t count = 0;
  for_each_utf8_char(text, [&count](int32_t, std::string_view) { ++count; });
  return count;
}

Outcome account_info(const CommandArgs&, EventSink&) {
  return account_reply(account_request_authed("/zelvik/account", nlohmann::json::object()));
}

// Only the new password's length is judged here, in characters; the server
// judges the rest. Neither password is trimmed.
Outcome change_password(const CommandArgs& args, EventSink&) {
  const std::string& old_password = text_arg(args[0]);
  const std::string& new_password = text_arg(args[1]);
  if (unicode_length(new_password) < kMinPasswordChars) return fail(std::string(kShortPasswordText));
  return account_reply(account_request_authed(
      "/zelvik/password", {{"oldPassword", old_password}, {"newPassword", new_password}}));
}

Outcome logout_others(const CommandArgs&, EventSink&) {
  return account_reply(account_request_authed("/zelvik/logout-others", nlohmann::json::object()));
}

// The saved token replaces any accessToken the page put in the body.
Outcome security_call(const CommandArgs& args, EventSink&) {
  const std::string& path = text_arg(args[0]);
  if (!allowed(kSecurityPaths, path)) return fail(std::string(kRequestNotAllowedText));
  return account_reply(account_request_authed(path, object_body(args[1])));
}

// Recovery is for a player who is not signed in: no saved token is sent.
Outcome recover_call(const CommandArgs& args, EventSink&) {
  const std::string& path = text_arg(args[0]);
  if (!allowed(kRecoverPaths, path)) return fail(std::string(kRequestNotAllowedText));
  return account_reply(account_request("POST", path, object_body(args[1])));
}

}  // namespace

void register_security_commands(Dispatcher& dispatcher) {
  dispatcher.set_body("account_info", account_info);
  dispatcher.set_body("change_password", change_password);
  dispatcher.set_body("logout_others", logout_others);
  dispatcher.set_body("security_call", security_call);
  dispatcher.set_body("recover_call", recover_call);
}

}  // namespace zelvik

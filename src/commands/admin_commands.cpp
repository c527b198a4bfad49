/*
 * Implements the admin commands as thin checks in front of requests to the account server. Each
 * body that takes input trims it, refuses a bad form with a fixed sentence before any request, and
 * otherwise sends it on. Player replies go through account_reply, so their ids reach the page as
 * text; unlock and lock drop the reply's content and answer null.
 */
#include "commands/admin_commands.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "commands/account_reply.hpp"
#include "commands/command_args.hpp"

namespace zelvik {
namespace {

using Outcome = Result<nlohmann::ordered_json>;

constexpr size_t kMaxCodeBytes = 200;
constexpr size_t kMaxQueryBytes = 32;

// Limits count bytes, not characters: 32 bytes hold 16 Cyrillic letters.
bool fits(std::string_view text, size_t max_bytes) { return !text.empty() && text.size() <= max_bytes; }

// Answers from is_admin; this body sends no request itself.
Outcome admin_status(const CommandArgs&, EventSink&) { return is_admin(); }

Outcome admin_unlock(const CommandArgs& args, EventSink&) {
  const std::string_view code = trim_unicode(text_arg(args[0]));
  if (!fits(code, kMaxCodeBytes)) return fail(std::string(kAdminCodeText));
  auto reply = account_request_authed("/zelvik/admin/unlock", {{"code", code}});
  if (!reply) return fail(std::move(reply.error().text));
  return nullptr;
}

Outcome admin_lock(const CommandArgs&, EventSink&) {
  auto reply = account_request_authed("/zelvik/admin/lock", nlohmann::json::object());
  if (!reply) return fail(std::move(reply.error().text));
  return nullptr;
}

Outcome admin_find_player(const CommandArgs& args, EventSink&) {
  const std::string_view query = trim_unicode(text_arg(args[0]));
  if (!fits(query, kMaxQueryBytes)) return fail(std::string(kAdminQueryText));
  return account_reply(account_request_authed("/zelvik/admin/player", {{"query", query}}));
}

// The account number goes as its decimal digits in a JSON string, so the
// server reads it exactly whatever its size.
Outcome admin_rename(const CommandArgs& args, EventSink&) {
  // Arguments are read by position: account number, new nick, reason. The nick is checked first,
  // so its sentence wins when the reason is missing too.
  const std::string_view nick = trim_unicode(text_arg(args[1]));
  if (!is_valid_nick(nick)) return fail(std::string(kAdminNickText));
  const std::string_view reason = trim_unicode(text_arg(args[2]));
  if (reason.empty()) return fail(std::string(kAdminReasonText));
  return account_reply(account_request_authed(
      "/zelvik/admin/rename",
      {{"zelvikId", std::to_string(args[0].get<uint64_t>())}, {"newNick", nick}, {"reason", reason}}));
}

}  // namespace

bool is_valid_nick(std::string_view nick) {
  // Bytes equal characters here, because any byte outside ASCII fails the test: a nick in Cyrillic
  // is refused whatever its length.
  return nick.size() >= 3 && nick.size() <= 16 && std::ranges::all_of(nick, [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
         });
}

void register_admin_commands(Dispatcher& dispatcher) {
  // Each name must match the command the page calls, and its arguments must come in the order the
  // body indexes them.
  dispatcher.set_body("admin_status", admin_status);
  dispatcher.set_body("admin_unlock", admin_unlock);
  dispatcher.set_body("admin_lock", admin_lock);
  dispatcher.set_body("admin_find_player", admin_find_player);
  dispatcher.set_body("admin_rename", admin_rename);
}

}  // namespace zelvik

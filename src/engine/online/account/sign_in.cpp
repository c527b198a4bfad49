/*
 * Signs the player in, and later asks the server whether the saved sign-in still holds. Both paths
 * go through account_request and read_login_reply, then store the session: a login saves it
 * outright, while validate_session replaces it only if the token it sent is still the saved one.
 * That condition is needed because the vault's lock is not held during the exchange, and the
 * sign-in may change meanwhile.
 */
#include "engine/online/account/sign_in.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "base/version.hpp"
#include "engine/online/account/account_client.hpp"
#include "engine/online/account/machine_id.hpp"

namespace zelvik {

namespace {

// An absent member and one of another type both read as empty text, which read_login_reply then
// treats as missing.
std::string text_member(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return {};
  const auto member = object.find(name);
  if (member == object.end() || !member->is_string()) return {};
  return member->get<std::string>();
}

// A failure of the server's own or of the way there: the session may still
// be good, so it is kept.
bool is_explicit_refusal(const AccountError& error) {
  // 408 (timeout) and 429 (too many requests) say nothing about the token, so they don't end the
  // session. A 401 does; a 500 does not.
  return error.kind == AccountFailure::Refused && error.status >= 400 && error.status <= 499 &&
         error.status != 408 && error.status != 429;
}

std::optional<Account> saved_account() {
  auto session = load_session();
  if (!session) return std::nullopt;
  return session->account;
}

}  // namespace

std::string launcher_key() { return fmt::format("zelvik-rp-launcher/{}", kLauncherVersion); }

Result<Account> account_login(std::string_view login, std::string_view password,
                              const std::optional<std::string>& otp) {
  const std::string_view trimmed_login = trim_unicode(login);
  // Only the login is trimmed. White space in a password may belong to it, so it is sent as typed,
  // and a password of blanks passes this test.
  if (trimmed_login.empty() || password.empty()) return fail(std::string(kLoginEmptyText));

  nlohmann::json body = {
      {"login", trimmed_login},
      {"password", password},
      {"hwid", machine_id()},
      {"launcher", launcher_key()},
  };
  if (otp) {
    const std::string_view code = trim_unicode(*otp);
    // A blank code is left out of the body altogether, as if none had been given.
    if (!code.empty()) body["otp"] = code;
  }
  auto reply = account_request("POST", "/zelvik/login", body);
  if (!reply) return fail(std::move(reply.error().text));
  auto session = read_login_reply(*reply);
  if (!session) return fail(session.error());
  // The login counts only once it is saved: if the vault refuses, the caller gets that error
  // although the server accepted the password.
  if (auto saved = save_session(session->token, session->account); !saved) {
    return fail(saved.error());
  }
  return session->account;
}

Result<Session> read_login_reply(const nlohmann::json& reply) {
  Session session;
  session.token = text_member(reply, "accessToken");
  if (reply.is_object()) {
    // An id that is absent or not an unsigned number leaves 0 and does not fail the reply; the
    // test below asks only for the token, the nick and the uuid.
    if (auto id = reply.find("zelvikId"); id != reply.end() && id->is_number_unsigned()) {
      session.account.zelvikId = id->get<uint64_t>();
    }
    if (auto profile = reply.find("profile"); profile != reply.end()) {
      session.account.nick = text_member(*profile, "name");
      session.account.uuid = text_member(*profile, "id");
    }
  }
  if (session.token.empty() || session.account.nick.empty() || session.account.uuid.empty()) {
    return fail(std::string(kIncompleteReplyText));
  }
  return session;
}

Result<std::optional<Account>> validate_session(const std::atomic<bool>* cancel) {
  const auto saved = load_session();
  // Success with nothing inside means that nobody is signed in; an error is kept for a reply or a
  // store that failed.
  if (!saved) return std::optional<Account>();

  auto reply =
      account_request("POST", "/zelvik/validate", nlohmann::json{{"accessToken", saved->token}}, cancel);
  if (!reply) {
    // With the server out of reach, or the request cancelled, the saved account is the answer and
    // the player stays signed in.
    if (!is_explicit_refusal(reply.error())) return std::optional<Account>(saved->account);
    auto removed = replace_session_if(saved->token, std::nullopt);
    // The refusal was for the old token. If another sign-in has replaced it, that one is kept and
    // its account returned; after a sign-out this gives nothing.
    if (removed && !*removed) return saved_account();
    return std::optional<Account>();
  }

  // The server hands out no new token here: the saved one stays.
  nlohmann::json answer = reply->is_object() ? *reply : nlohmann::json::object();
  // read_login_reply demands a token, so it has to be put in before the call. After a 204 the
  // object holds nothing else, the reply fails as incomplete, and the saved sign-in stays
  // untouched.
  answer["accessToken"] = saved->token;
  auto session = read_login_reply(answer);
  if (!session) return fail(session.error());
  // Writes the identity the server has just given, so a changed nick reaches the store under the
  // same token.
  auto stored = replace_session_if(saved->token, *session);
  if (!stored) return fail(stored.error());
  if (!*stored) return saved_account();
  return std::optional<Account>(session->account);
}

}  // namespace zelvik

#pragma once
#include <atomic>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "engine/online/account/account.hpp"
#include "engine/online/account/session.hpp"

namespace zelvik {

inline constexpr std::string_view kLoginEmptyText = "Введите ZELVIK ID (или ник) и пароль.";
inline constexpr std::string_view kIncompleteReplyText = "Сервер ZELVIK ID ответил неполными данными.";

// "zelvik-rp-launcher/1.0.6": the launcher and its version, sent at sign-in.
std::string launcher_key();

// Signs in: POST /zelvik/login with the trimmed login, the password as typed,
// this computer's identifier, the launcher key and the trimmed one-time code
// when one was typed; then saves the session. The server's refusal text comes
// back unchanged ("[2fa]…" asks for a code); a failure to save fails it too.
Result<Account> account_login(std::string_view login, std::string_view password,
                              const std::optional<std::string>& otp);

// The session in a sign-in or check reply: accessToken, zelvikId (a
// non-negative integer, else 0) and profile.name / profile.id. Without a
// token, name or id: "Сервер ZELVIK ID ответил неполными данными.".
Result<Session> read_login_reply(const nlohmann::json& reply);

// Checks the saved session with the server. Nobody signed in: none, nothing
// sent. While the server cannot be reached or answers with a failure of its
// own (5xx, 408, 429, a cut or oversized reply) the saved identity stays and
// is the answer (offline). Only an explicit refusal (another 4xx) removes the
// session. A complete reply refreshes the saved identity under the same token.
// The session is written back only while it still holds the token read at the
// start, so a sign-out or a new sign-in during the check is never undone.
// A raised `cancel` stops the request at once; the saved identity is then the
// answer, as offline.
Result<std::optional<Account>> validate_session(const std::atomic<bool>* cancel = nullptr);

}  // namespace zelvik

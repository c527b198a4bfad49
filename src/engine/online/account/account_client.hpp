#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zelvik {

inline constexpr std::chrono::seconds kAccountRequestTimeout{20};
inline constexpr uint64_t kAccountReplyLimit = 1024 * 1024;

inline constexpr std::string_view kSignInFirstText = "Войдите в ZELVIK ID.";
inline constexpr std::string_view kTwoFactorPrefix = "[2fa]";

// Why an account request failed; callers that keep or drop state decide by it.
enum class AccountFailure {
  NoSession,    // an authorised request with nobody signed in; nothing was sent
  Unreachable,  // no reply head arrived (no connection, DNS, TLS, the time limit)
  BodyFailed,   // the reply head arrived but its body did not (cut, time limit, over 1 MiB)
  Refused,      // a reply with a status outside 200–299
};

struct AccountError {
  AccountFailure kind;
  int status = 0;    // the reply's status, for Refused and BodyFailed
  std::string text;  // the player's text
};

using AccountResult = std::expected<nlohmann::json, AccountError>;

// One JSON exchange with the account server: base address followed by the
// path, 20 s for the whole exchange, at most 1 MiB of reply. A 204 or a body
// that is not JSON is null. Refusals carry the server's errorMessage, else
// "Ошибка сервера ZELVIK ID ({status})", with "[2fa]" in front when the
// server's error is exactly "TwoFactorRequired". A raised `cancel` stops the
// exchange within a fraction of a second (an Unreachable failure).
AccountResult account_request(std::string_view method, std::string_view path,
                              const std::optional<nlohmann::json>& body,
                              const std::atomic<bool>* cancel = nullptr);

// A POST with the saved sign-in's token as the body's member accessToken
// (replacing one the caller put there). Nobody signed in: "Войдите в ZELVIK
// ID." and nothing is sent.
AccountResult account_request_authed(std::string_view path, nlohmann::json body,
                                     const std::atomic<bool>* cancel = nullptr);

// Whether the signed-in account is an administrator: only a reply whose
// member admin is the JSON true counts; every failure is false.
bool is_admin();

}  // namespace zelvik

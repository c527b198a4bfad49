/*
 * Carries JSON requests to the account server and sorts each outcome into a parsed reply or a
 * typed failure. account_request reads the bounded body before it judges the status, so that a
 * refusal can quote the server's own message. account_request_authed adds the saved sign-in's
 * token and takes the same path, and is_admin builds on that.
 */
#include "engine/online/account/account_client.hpp"

#include <fmt/format.h>

#include "engine/core/json/json_fetch.hpp"
#include "engine/core/json/strict_json.hpp"
#include "engine/core/net/endpoints.hpp"
#include "engine/core/net/http_client_cache.hpp"
#include "engine/online/account/session.hpp"

namespace zelvik {

namespace {

constexpr std::string_view kTwoFactorCode = "TwoFactorRequired";

std::unexpected<AccountError> failure(AccountFailure kind, int status, std::string text) {
  return std::unexpected(AccountError{kind, status, std::move(text)});
}

std::string refusal_text(int status, const nlohmann::json& reply) {
  std::string text = fmt::format("Ошибка сервера ZELVIK ID ({})", status);
  if (!reply.is_object()) return text;
  if (auto message = reply.find("errorMessage"); message != reply.end() && message->is_string()) {
    text = message->get<std::string>();
  }
  // The mark goes in front of whichever text was chosen: this code with the message "Code?" gives
  // "[2fa]Code?", and without a message the mark precedes the general text with the status.
  if (auto code = reply.find("error");
      code != reply.end() && code->is_string() && code->get_ref<const std::string&>() == kTwoFactorCode) {
    text = std::string(kTwoFactorPrefix) + text;
  }
  return text;
}

}  // namespace

AccountResult account_request(std::string_view method, std::string_view path,
                              const std::optional<nlohmann::json>& body, const std::atomic<bool>* cancel) {
  HttpRequest request{
      .method = std::string(method),
      .url = fmt::format("{}{}", kAccountBaseUrl, path),
      .timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kAccountRequestTimeout),
      .cancel = cancel,
  };
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    // Text that is not valid UTF-8 goes out with U+FFFD in its place; with the default handler
    // dump would throw.
    request.body = body->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  auto response = http_client()->send(std::move(request));
  if (!response) {
    return failure(AccountFailure::Unreachable, 0,
                   fmt::format("Сервер ZELVIK ID недоступен: {}", network_error_text(response.error())));
  }
  const int status = response->status();
  // A 204 has no body by definition, so it is answered before any read.
  if (status == 204) return nullptr;
  auto text = read_body_limited(*response, kAccountReplyLimit);
  if (!text) return failure(AccountFailure::BodyFailed, status, std::move(text.error()));
  // An empty or non-JSON body is no error: it reads as null, and so does one
  // nested deeper than the reader takes.
  auto parsed = parse_json_bounded(*text);
  // A 502 with an HTML page becomes null here, and the refusal falls back to the general text. A
  // 200 with the same page is a success holding null, so callers must test is_object before they
  // look for members.
  nlohmann::json reply = parsed ? std::move(*parsed) : nlohmann::json(nullptr);
  if (status >= 200 && status <= 299) return reply;
  return failure(AccountFailure::Refused, status, refusal_text(status, reply));
}

AccountResult account_request_authed(std::string_view path, nlohmann::json body,
                                     const std::atomic<bool>* cancel) {
  const auto session = load_session();
  if (!session) return failure(AccountFailure::NoSession, 0, std::string(kSignInFirstText));
  // Setting a named member on an array or a string would throw, so anything but an object is
  // dropped for an empty one.
  if (!body.is_object()) body = nlohmann::json::object();
  body["accessToken"] = session->token;
  return account_request("POST", path, body, cancel);
}

bool is_admin() {
  auto reply = account_request_authed("/zelvik/admin/status", nlohmann::json::object());
  if (!reply || !reply->is_object()) return false;
  const auto admin = reply->find("admin");
  // The type is tested before get<bool>, which throws on other types; the number 1 or the text
  // "true" therefore gives false.
  return admin != reply->end() && admin->is_boolean() && admin->get<bool>();
}

}  // namespace zelvik

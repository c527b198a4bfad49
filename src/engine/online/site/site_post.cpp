/*
 * Sends one JSON message to the site and turns the outcome into the site's number or a text for
 * the player. The message is wrapped and serialized first, then measured, then counted by the
 * shared limiter, and only then sent. The HTTP status and the parsed answer decide success
 * together; the small helpers treat an answer of unexpected shape as one without that data, so
 * they need no error path.
 */
#include "engine/online/site/site_post.hpp"

#include <fmt/format.h>

#include <limits>
#include <optional>

#include "base/version.hpp"
#include "engine/core/json/json_fetch.hpp"
#include "engine/core/json/strict_json.hpp"
#include "engine/core/net/http_client_cache.hpp"
#include "engine/online/log/updater_log.hpp"

namespace zelvik {

namespace {

// The site's number: an integer that fits a signed 64-bit value, else 0.
int64_t post_number(const nlohmann::json& reply) {
  if (!reply.is_object()) return 0;
  const auto id = reply.find("id");
  if (id == reply.end()) return 0;
  // The unsigned test comes first because is_number_integer is also true for unsigned values. So
  // 9223372036854775808, one above the signed limit, gives 0 here and is not turned into a
  // negative number below.
  if (id->is_number_unsigned()) {
    const auto value = id->get<uint64_t>();
    constexpr auto kLargest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return value <= kLargest ? static_cast<int64_t>(value) : 0;
  }
  if (id->is_number_integer()) return id->get<int64_t>();
  return 0;
}

// Only a boolean false refuses: a missing `ok`, or a value such as 0 or "false", leaves the
// decision to the HTTP status.
bool refused_by_site(const nlohmann::json& reply) {
  if (!reply.is_object()) return false;
  const auto ok = reply.find("ok");
  return ok != reply.end() && ok->is_boolean() && !ok->get<bool>();
}

std::string refusal_message(const nlohmann::json& reply, int status) {
  if (reply.is_object()) {
    const auto message = reply.find("message");
    if (message != reply.end() && message->is_string()) return message->get<std::string>();
  }
  return fmt::format("сайт ответил {}", status);
}

}  // namespace

nlohmann::json site_envelope(std::string_view kind, nlohmann::json data, const Platform& platform) {
  return nlohmann::json{{"type", kind},
                        {"version", kLauncherVersion},
                        {"platform", platform.os_name},
                        {"data", std::move(data)}};
}

Result<int64_t> site_post(std::string_view kind, nlohmann::json data, const SitePostSeams& seams) {
  // With the replace handler, invalid UTF-8 in the data becomes U+FFFD; the default handler would
  // throw. The size limit applies to this final text.
  const auto body =
      site_envelope(kind, std::move(data)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (body.size() > kSitePostBodyLimit) return fail(std::string(kSitePostTooLargeText));
  // admit() records the attempt, so it comes after the size check: an oversized body uses up no
  // place in the window. A post that then fails on the network has still used one.
  if (!seams.times->admit()) return fail(std::string(kSitePostTooOftenText));

  HttpRequest request{.method = "POST",
                      .url = fmt::format("{}{}", kSiteBaseUrl, kSitePostPath),
                      .headers = {{"Content-Type", "application/json"}},
                      .body = body,
                      .timeout = kSitePostTimeout};
  auto response = http_client()->send(std::move(request));
  if (!response) return fail(fmt::format("Сайт недоступен: {}", network_error_text(response.error())));

  const int status = response->status();
  // An unreadable or oversized answer counts as an empty one.
  const auto text = read_body_limited(*response, kSiteReplyLimit).value_or(std::string());
  // Text that doesn't parse becomes a null value, so a 2xx status with such a body still succeeds,
  // with number 0.
  auto reply = parse_json_bounded(text).value_or(nullptr);

  // Both conditions are needed: status 200 with `ok` false fails, and so does status 500 with `ok`
  // true.
  if (status >= 200 && status <= 299 && !refused_by_site(reply)) {
    const auto number = post_number(reply);
    updater_log(fmt::format("{}отправлено {} (id {})", kSiteLogTag, kind, number));
    return number;
  }
  auto message = refusal_message(reply, status);
  updater_log(fmt::format("{}{} не принят: {}", kSiteLogTag, kind, message));
  return fail(std::move(message));
}

}  // namespace zelvik

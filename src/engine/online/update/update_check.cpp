/*
 * Asks the site over HTTP whether a newer launcher exists and turns the answer into an
 * UpdateStatus. check_for_update sends the request and sorts the reply by HTTP code and shape; a
 * reply that carries a release goes on to decide_update, which compares versions. The state shared
 * with the installer is pending_update: a newer release fills it, a definite "nothing newer"
 * empties it, and a failed or skipped check leaves it as it was.
 */
#include "engine/online/update/update_check.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "base/version.hpp"
#include "engine/core/json/json_fetch.hpp"
#include "engine/core/json/strict_json.hpp"
#include "engine/core/net/endpoints.hpp"
#include "engine/core/net/http_client_cache.hpp"
#include "engine/core/settings/settings.hpp"
#include "engine/online/account/account_client.hpp"
#include "engine/online/log/updater_log.hpp"
#include "engine/online/update/check_reply.hpp"
#include "engine/online/update/update_version.hpp"

namespace zelvik {

namespace {

std::string check_url() { return fmt::format("{}{}", kSiteBaseUrl, kUpdateCheckPath); }

std::string check_body() {
  // Compact, keys in name order (nlohmann::json sorts them).
  return nlohmann::json{{"arch", kUpdateArch},
                        {"channel", kUpdateChannel},
                        {"platform", host_platform().os_name},
                        {"version", kLauncherVersion}}
      .dump();
}

// `latest` stays empty when the site named no version.
UpdateStatus up_to_date(std::optional<std::string> latest) {
  auto status = new_update_status("latest");
  status.latest = std::move(latest);
  return status;
}

// The first `limit` characters (Unicode scalar values) of the text.
std::string first_chars(const std::string& text, size_t limit) {
  // `count` runs over characters and `end` over bytes, the lead byte giving each character's
  // length. With a limit of 2, "aя€" ends at byte 1 + 2 = 3, so no character is split.
  size_t count = 0;
  size_t end = 0;
  for (; end < text.size() && count < limit; ++count) {
    const auto lead = static_cast<unsigned char>(text[end]);
    end += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  }
  // A sequence cut short at the end of the text can carry `end` past its size.
  return text.substr(0, std::min(end, text.size()));
}

}  // namespace

UpdateCheckSeams UpdateCheckSeams::real() {
  // The qualified name is needed: inside this struct a plain is_admin would name the std::function
  // member.
  return {.is_admin = [] { return zelvik::is_admin(); }};
}

// Leaves pending_update untouched, so a release found by an earlier check can still be installed
// after a failed one.
UpdateStatus offline_status(std::string_view text) {
  updater_log(fmt::format("проверка не удалась — продолжаем без обновления: {}", text));
  auto status = new_update_status("offline");
  status.error = std::string(text);
  return status;
}

UpdateStatus decide_update(const ServerInfo& release) {
  auto status = up_to_date(release.version);
  // Parsed before the comparison, so an unreadable version is reported as a failure and not as
  // "latest".
  if (!parse_version(release.version)) {
    return offline_status(fmt::format("сервер прислал некорректную версию «{}»", release.version));
  }
  if (compare_versions(release.version, kLauncherVersion)) {
    status.status = "available";
    status.mandatory = release.mandatory;
    // Only the status gets the shortened notes; the release stored below keeps them whole.
    status.notes = first_chars(release.notes, kUpdateNotesChars);
    updater_log(fmt::format("доступна версия {} (обязательная: {})", release.version, release.mandatory));
    pending_update().set(release);
    return status;
  }
  updater_log(fmt::format("обновлений нет: на сервере {}", release.version));
  // Without this, install_update could still pick up a release from an earlier check.
  pending_update().clear();
  return status;
}

UpdateStatus check_for_update(const UpdateCheckSeams& seams) {
  // The setting is tested first, so the administrator question is asked only when its answer
  // matters. An empty seam counts as not an administrator.
  if (load_settings().adminSkipUpdates && seams.is_admin && seams.is_admin()) {
    updater_log("проверка пропущена: так настроено в режиме администратора");
    return new_update_status("skipped");
  }
  const auto url = check_url();
  updater_log(
      fmt::format("проверка обновлений: версия {}, {}, {}", kLauncherVersion, update_platform_label(), url));

  HttpRequest request{.method = "POST",
                      .url = url,
                      .headers = {{"X-Zelvik-Launcher-Version", std::string(kLauncherVersion)},
                                  {"Content-Type", "application/json"}},
                      .body = check_body(),
                      .timeout = kUpdateCheckTimeout};
  auto response = http_client()->send(std::move(request));
  // Only a request that got no response ends here; HTTP error codes are sorted further down.
  if (!response) {
    return offline_status(
        fmt::format("сервер обновлений недоступен: {}", network_error_text(response.error())));
  }
  const int code = response->status();
  // Read before the code is looked at, so an unreadable body gives "offline" even with a 404.
  const auto body = read_body_limited(*response, kUpdateCheckReplyLimit);
  if (!body) return offline_status(fmt::format("ответ не прочитан: {}", body.error()));

  // A 404 counts as an answer, not a failure: nothing is published, so the slot is emptied too.
  if (code == 404) {
    updater_log("на сервере нет опубликованных выпусков — обновлять нечего");
    pending_update().clear();
    return new_update_status("latest");
  }
  // Repeated keys stay visible as markers: the flat form refuses them and a
  // news item with one is dropped alone.
  const auto reply = parse_json_marking_repeats(*body).value_or(nlohmann::json(nullptr));

  if (code >= 200 && code <= 299) {
    auto outcome = read_check_reply(reply, kLauncherVersion);
    if (!outcome) return offline_status(outcome.error());
    if (std::holds_alternative<NoUpdate>(*outcome)) {
      updater_log("обновлений нет: на сервере нет более новой версии");
      pending_update().clear();
      // Looked up in the raw reply, since NoUpdate is handled here without a version; a missing or
      // non-string "latest" is simply left out of the status.
      const auto latest = reply.is_object() ? reply.find("latest") : reply.end();
      return up_to_date(reply.is_object() && latest != reply.end() && latest->is_string()
                            ? std::optional<std::string>(latest->get<std::string>())
                            : std::nullopt);
    }
    return decide_update(std::get<ServerInfo>(*outcome));
  }
  std::string message;
  if (reply.is_object()) {
    const auto found = reply.find("message");
    if (found != reply.end() && found->is_string()) message = found->get<std::string>();
  }
  // Trimming drops the space left by an empty message: code 500 without one gives "сервер ответил
  // 500".
  return offline_status(trim_unicode(fmt::format("сервер ответил {} {}", code, message)));
}

}  // namespace zelvik

/*
 * Sends a player's message to the site and supplies the page with news. Feedback is checked
 * locally first, so a refused message costs no request. News comes from the cache when allowed;
 * otherwise it is fetched, and only a successful fetch replaces the cached list, so a failure
 * leaves the earlier news available. The registered bodies adapt both functions to the
 * dispatcher's positional arguments.
 */
#include "commands/feedback_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "engine/core/json/json_fetch.hpp"
#include "engine/core/json/strict_json.hpp"
#include "engine/core/net/endpoints.hpp"
#include "engine/core/net/http_client_cache.hpp"
#include "engine/core/net/network_error.hpp"
#include "engine/online/log/updater_log.hpp"
#include "engine/online/site/normalize_announcements.hpp"

namespace zelvik {
namespace {

// Matched exactly, so "Bug" is refused while "bug" passes.
constexpr std::array<std::string_view, 4> kFeedbackCategories = {"bug", "idea", "complaint", "other"};

// The cleaned list of one fetch, or the reason it failed.
Result<std::vector<Announcement>> fetch_announcements() {
  HttpRequest request{.method = "GET",
                      .url = fmt::format("{}{}", kSiteBaseUrl, kAnnouncementsPath),
                      .timeout = kAnnouncementsTimeout};
  auto response = http_client()->send(std::move(request));
  if (!response) return fail(network_error_text(response.error()));
  const int status = response->status();
  // Any status outside 200 to 299 ends here, before the body is read: a 404 yields an error
  // carrying that number.
  if (status < 200 || status > 299) return fail(fmt::format("сайт ответил {}", status));
  const auto body = read_body_limited(*response, kAnnouncementsReplyLimit);
  if (!body) return fail(body.error());
  // A news item that names a key twice is dropped alone, not the whole list.
  const auto reply = parse_json_marking_repeats(*body);
  if (!reply) return fail(reply.error());
  const auto member = reply->is_object() ? reply->find("announcements") : reply->end();
  // A reply that is not an object, or has no such member, is passed on as JSON null rather than
  // reported as a fetch failure here.
  return normalize_announcements(reply->is_object() && member != reply->end() ? *member : nlohmann::json());
}

}  // namespace

Result<int64_t> send_feedback(std::string_view category, std::string_view message, std::string_view nickname,
                              const SitePostSeams& seams) {
  if (std::find(kFeedbackCategories.begin(), kFeedbackCategories.end(), category) == kFeedbackCategories.end()) {
    return fail("Выберите тему сообщения.");
  }
  // Trimming comes before counting, so padding cannot reach the minimum: "  bug  " counts as 3 and
  // is refused. Both limits are inclusive, so 5 and 4000 characters pass.
  const std::string_view text = trim_unicode(message);
  const size_t length = count_utf8_chars(text);
  if (length < kFeedbackMinChars) return fail("Напишите чуть подробнее.");
  if (length > kFeedbackMaxChars) return fail("Сообщение длиннее 4000 символов.");
  // A long nickname is shortened, not refused: of 40 characters the first 32 are sent.
  const std::string_view nick = first_utf8_chars(trim_unicode(nickname), kFeedbackNicknameChars);
  return site_post("feedback",
                   nlohmann::json{{"category", category}, {"message", text}, {"nickname", nick}}, seams);
}

std::vector<Announcement> announcements(bool refresh, AnnouncementCache& cache) {
  if (!refresh) {
    // An engaged result is returned even when its list is empty, so having no news does not cause
    // a fetch on each call.
    if (auto cached = clone_announcements(cache)) return std::move(*cached);
  }
  auto fetched = fetch_announcements();
  if (fetched) {
    // The cache is filled first, because the next line moves the list out.
    cache.replace(*fetched);
    return std::move(*fetched);
  }
  updater_log(fmt::format("{}объявления не получены: {}", kSiteLogTag, fetched.error()));
  return clone_announcements(cache).value_or(std::vector<Announcement>{});
}

void register_feedback_commands(Dispatcher& dispatcher) {
  dispatcher.set_body("send_feedback", [](const CommandArgs& args, EventSink&) -> Result<nlohmann::ordered_json> {
    auto number = send_feedback(args[0].get_ref<const std::string&>(), args[1].get_ref<const std::string&>(),
                                args[2].get_ref<const std::string&>());
    if (!number) return fail(std::move(number.error()));
    return *number;
  });
  dispatcher.set_body("announcements", [](const CommandArgs& args, EventSink&) -> Result<nlohmann::ordered_json> {
    // An absent "refresh" arrives as null, on which get<bool>() would throw; the type test makes
    // it count as false.
    return announcements_page_json(announcements(args[0].is_boolean() && args[0].get<bool>()));
  });
}

}  // namespace zelvik

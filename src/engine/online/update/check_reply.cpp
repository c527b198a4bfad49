/*
 * Turns the parsed answer to an update check into a release, a "nothing newer" result or a failure
 * text. read_check_reply handles refusals and news, then picks one of two readers by the keys
 * present. The nested reader mostly treats a field of the wrong type as missing and relies on
 * comparing fields with each other, while the flat reader fails on a wrong type. Both reach fields
 * through member(), whose pointers refer into the reply.
 */
#include "engine/online/update/check_reply.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "base/text.hpp"
#include "engine/core/json/strict_json.hpp"
#include "engine/online/update/update_version.hpp"

namespace zelvik {

namespace {

// Null means the key is missing or `object` is not an object; a key whose value is JSON null still
// gives a pointer, and callers depend on that difference. The pointer is valid only while the
// reply lives unchanged.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::string text_or_empty(const nlohmann::json* value) {
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

bool is_true(const nlohmann::json* value) { return value != nullptr && value->is_boolean() && value->get<bool>(); }

// Fractions and negative numbers give none: 5.0 and -1 are both rejected, 0 is accepted. The
// unsigned branch keeps values above the signed 64-bit range intact.
std::optional<uint64_t> non_negative(const nlohmann::json* value) {
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<uint64_t>();
  const auto number = value->get<int64_t>();
  if (number < 0) return std::nullopt;
  return static_cast<uint64_t>(number);
}

// The flat form, read as strictly as a typed record: every present key must
// have its type, three are required, a repeated key anywhere fails it.
Result<std::string> flat_text(const nlohmann::json& reply, std::string_view key, bool required) {
  const auto* value = member(reply, key);
  if (value == nullptr) {
    if (required) return fail(fmt::format("missing field `{}`", key));
    return std::string();
  }
  if (!value->is_string()) return fail(fmt::format("invalid type for `{}`: expected a string", key));
  return value->get<std::string>();
}

Result<ServerInfo> read_flat(const nlohmann::json& reply) {
  if (holds_repeated_key(reply)) return fail("duplicate field");
  if (!reply.is_object()) return fail(fmt::format("invalid type: {}, expected an object", reply.type_name()));
  ServerInfo release;
  auto version = flat_text(reply, "version", true);
  if (!version) return fail(version.error());
  release.version = std::move(*version);

  // The two spellings count as one field, so having both is a repeat even when their values agree.
  // With neither, the lookup below falls to `download_url` and reports that name as missing.
  const bool snake = member(reply, "download_url") != nullptr;
  const bool camel = member(reply, "downloadUrl") != nullptr;
  if (snake && camel) return fail("duplicate field `download_url`");
  auto url = flat_text(reply, camel ? "downloadUrl" : "download_url", true);
  if (!url) return fail(url.error());
  release.download_url = std::move(*url);

  auto sha256 = flat_text(reply, "sha256", true);
  if (!sha256) return fail(sha256.error());
  release.sha256 = std::move(*sha256);

  // A null size counts as not given. The other optional fields have no such exception: a null
  // `signature`, `mandatory` or `notes` fails as a wrong type.
  if (const auto* size = member(reply, "size"); size != nullptr && !size->is_null()) {
    release.size = non_negative(size);
    if (!release.size) return fail("invalid type for `size`: expected an unsigned 64-bit integer");
  }
  auto signature = flat_text(reply, "signature", false);
  if (!signature) return fail(signature.error());
  release.signature = std::move(*signature);
  if (const auto* mandatory = member(reply, "mandatory"); mandatory != nullptr) {
    if (!mandatory->is_boolean()) return fail("invalid type for `mandatory`: expected a boolean");
    release.mandatory = mandatory->get<bool>();
  }
  auto notes = flat_text(reply, "notes", false);
  if (!notes) return fail(notes.error());
  release.notes = std::move(*notes);
  return release;
}

// The three "nothing newer" exits come before any cross-check, so an answer without a release is
// never reported as inconsistent. `update_available` ends the reading only when it is false; when
// true, missing or not a boolean, `latest` and `update` must still both be present and not null.
Result<CheckReply> read_nested(const nlohmann::json& reply, std::string_view current, const Platform& platform) {
  const auto* available = member(reply, "update_available");
  if (available != nullptr && available->is_boolean() && !available->get<bool>()) return NoUpdate{};
  const auto* latest = member(reply, "latest");
  if (latest == nullptr || latest->is_null()) return NoUpdate{};
  const auto* update = member(reply, "update");
  if (update == nullptr || update->is_null()) return NoUpdate{};

  const auto version = text_or_empty(member(*update, "version"));
  // With `latest` "1.4.0" and `update.version` "1.4.1" the answer is rejected. dump() is used for
  // the text because `latest` may be of any type here.
  if (!latest->is_string() || latest->get<std::string>() != version) {
    return fail(fmt::format("сайт прислал latest={} и update.version={} — не совпадают",
                            latest->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), version));
  }
  const auto label = update_platform_label(platform);
  // Only a string that differs from this platform's label is rejected; a missing or non-string
  // `platform` passes.
  if (const auto* release_platform = member(*update, "platform");
      release_platform != nullptr && release_platform->is_string() &&
      release_platform->get<std::string>() != label) {
    return fail(fmt::format("выпуск для платформы {}, а это {}", release_platform->get<std::string>(), label));
  }
  // Both sums are lower-cased, so "AB12" and "ab12" match. The one beside `update` is optional and
  // only confirms; the release takes the sum from inside `update`.
  const auto sha256 = ascii_lower(text_or_empty(member(*update, "sha256")));
  if (const auto site_sha256 = text_or_empty(member(reply, "sha256"));
      !site_sha256.empty() && ascii_lower(site_sha256) != sha256) {
    return fail("SHA-256 на сайте и в update.json не совпадают");
  }
  // The link is read from the top level of the answer, not from `update`.
  const auto download_url = text_or_empty(member(reply, "download_url"));
  if (download_url.empty()) return fail("сайт не прислал ссылку на обновление");

  ServerInfo release{.version = version,
                     .download_url = download_url,
                     .sha256 = sha256,
                     .size = non_negative(member(*update, "size")),
                     .signature = text_or_empty(member(*update, "signature")),
                     .mandatory = is_true(member(reply, "mandatory")) || is_true(member(*update, "mandatory")),
                     .notes = {}};
  // The size inside `update` wins; the top-level one is used only when that is missing or not a
  // non-negative integer.
  if (!release.size) release.size = non_negative(member(reply, "size"));
  // Notes inside `update` are used only when the changelog has no entry to show.
  if (auto notes = changelog_text(reply, current)) {
    release.notes = std::move(*notes);
  } else {
    release.notes = text_or_empty(member(*update, "notes"));
  }
  return release;
}

}  // namespace

Result<CheckReply> read_check_reply(const nlohmann::json& reply, std::string_view current, const Platform& platform,
                                    AnnouncementCache& cache) {
  if (const auto* ok = member(reply, "ok"); ok != nullptr && ok->is_boolean() && !ok->get<bool>()) {
    const auto* message = member(reply, "message");
    return fail(message != nullptr && message->is_string() ? message->get<std::string>() : "сервер отказал");
  }
  // The news is stored after the refusal check but before the release is read: a refused answer
  // leaves the cache alone, while one whose release turns out faulty still delivers its news.
  if (const auto* news = member(reply, "announcements"); news != nullptr && news->is_array()) {
    cache_announcements(*news, cache);
  }
  // Presence alone decides, even with a null value: {"update": null} is read as nested and gives
  // NoUpdate, where the flat reader would fail on the missing `version`.
  if (member(reply, "update") != nullptr || member(reply, "update_available") != nullptr) {
    return read_nested(reply, current, platform);
  }
  auto release = read_flat(reply);
  if (!release) return fail(fmt::format("непонятный ответ сервера: {}", release.error()));
  return CheckReply(std::move(*release));
}

std::optional<std::string> changelog_text(const nlohmann::json& reply, std::string_view current) {
  const auto* changelog = member(reply, "changelog");
  if (changelog == nullptr || !changelog->is_array()) return std::nullopt;
  struct Entry {
    std::string version;
    std::string changes;
  };
  std::vector<Entry> entries;
  for (const auto& item : *changelog) {
    const auto* version = member(item, "version");
    if (version == nullptr || !version->is_string()) continue;
    const auto changes = std::string(trim_unicode(text_or_empty(member(item, "changes"))));
    // The comparison also drops the running version's own entry. With 1.2.0 running, entries
    // 1.3.0, 1.2.0 and 1.4.0 leave 1.3.0 and 1.4.0, which the sort below puts as 1.4.0, 1.3.0.
    if (changes.empty() || !compare_versions(version->get<std::string>(), current)) continue;
    entries.push_back({version->get<std::string>(), changes});
  }
  if (entries.empty()) return std::nullopt;
  // A stable sort keeps entries of equal version in the site's order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return compare_versions(a.version, b.version); });
  std::string text;
  for (const auto& entry : entries) {
    if (!text.empty()) text += "\n\n";
    text += fmt::format("Версия {}:\n{}", entry.version, entry.changes);
  }
  return text;
}

}  // namespace zelvik

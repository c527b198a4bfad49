/*
 * Checks how check_for_update turns the site's reply into a status for the player and what it
 * leaves in pending_update, the release that is waiting to be installed. A check may be skipped by
 * setting, otherwise it sends one request, reads the release in a nested or a flat form, and ends
 * as "latest", "available" or "offline". Each test has its own home and fake site, but
 * pending_update and the announcement cache are shared by the process, so the tests set or empty
 * them themselves.
 */
#include "engine/online/update/update_check.hpp"

#include <gtest/gtest.h>

#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/settings/settings.hpp"
#include "engine/online/site/announcement_cache.hpp"
#include "support/answers/this_system.hpp"
#include "support/files/temp_dir.hpp"
#include "support/servers/closed_port.hpp"
#include "support/services/fake_site.hpp"

namespace zelvik {
namespace {

using test::Reply;

// Put in place before a check to see whether it survives. No row of the table that ends as
// "available" offers 1.0.9, so a kept release can't be mistaken for a new one.
const ServerInfo kEarlier{.version = "1.0.9", .download_url = "/x", .sha256 = "ab"};

// One reply and what the check makes of it. In the table the fields move together: "offline" comes
// with an error, no `latest` and the earlier release kept; "latest" clears the release and
// "available" replaces it, both with an empty error.
struct CheckCase {
  const char* name;
  Reply reply;
  const char* status;
  std::optional<std::string> latest;
  std::string error;
  // What pending_update holds afterwards: kept (the earlier release), cleared, or the new version.
  const char* pending;
};

// The nested form, with the release inside `update`. The outer digest is in capitals and the inner
// one is not, which must count as equal. The platform is written for Linux and adapted to the
// running system where it is used.
constexpr std::string_view kNested =
    R"({"update_available":true,"latest":"1.0.7","download_url":"https://files.example/l","sha256":"ABCDEF",)"
    R"("update":{"version":"1.0.7","platform":"linux-x86_64","sha256":"abcdef","size":5,"signature":"c2ln",)"
    R"("notes":"заметки"}})";

// The rule behind the rows: a reply that can't be used must not cost the player a release found
// earlier. Only a clear answer that there is nothing newer, be it a 404, update_available false or
// the current version 1.0.6, clears it.
TEST(CheckForUpdate, ReplyTable) {
  test::IsolatedHome home;
  test::FakeSite site;
  // A nested release is compared with the fields around it: `latest` must be text equal to
  // update.version, so the number 7 does not match "7", and the digests must agree. With
  // update_available false, `update` may be anything, even 7. The flat form is strict about types
  // and repeated keys. Its link may be called downloadUrl or download_url, but both at once count
  // as a duplicate. The size may be at most 18446744073709551615; one more is refused, as is -1.
  const CheckCase cases[] = {
      {"non-JSON 2xx", Reply::text(200, "<html>"), "offline", std::nullopt,
       "непонятный ответ сервера: invalid type: null, expected an object", "kept"},
      {"404", Reply::text(404, "nothing"), "latest", std::nullopt, "", "cleared"},
      {"update_available false", Reply::json(R"({"update_available":false,"latest":"1.0.9","update":7})"),
       "latest", "1.0.9", "", "cleared"},
      {"latest mismatch", Reply::json(R"({"latest":"1.0.7","update":{"version":"1.0.8"}})"), "offline",
       std::nullopt, "сайт прислал latest=\"1.0.7\" и update.version=1.0.8 — не совпадают", "kept"},
      {"latest a number", Reply::json(R"({"latest":7,"update":{"version":"7"}})"), "offline", std::nullopt,
       "сайт прислал latest=7 и update.version=7 — не совпадают", "kept"},
      {"other platform",
       Reply::json(test::as_on_this_system(
           R"({"latest":"1.0.7","download_url":"u","update":{"version":"1.0.7","platform":"windows-x86_64"}})")),
       "offline", std::nullopt,
       test::as_on_this_system("выпуск для платформы windows-x86_64, а это linux-x86_64"), "kept"},
      {"digests differ",
       Reply::json(
           R"({"latest":"1.0.7","download_url":"u","sha256":"ab","update":{"version":"1.0.7","sha256":"cd"}})"),
       "offline", std::nullopt, "SHA-256 на сайте и в update.json не совпадают", "kept"},
      {"no link", Reply::json(R"({"latest":"1.0.7","download_url":"","update":{"version":"1.0.7"}})"),
       "offline", std::nullopt, "сайт не прислал ссылку на обновление", "kept"},
      {"digest differing in case only", Reply::json(test::as_on_this_system(std::string(kNested))),
       "available", "1.0.7", "", "1.0.7"},
      {"ok false", Reply::json(R"({"ok":false,"message":"закрыто","announcements":[{"title":"t"}]})"),
       "offline", std::nullopt, "закрыто", "kept"},
      {"ok false without message", Reply::json(R"({"ok":false})"), "offline", std::nullopt, "сервер отказал",
       "kept"},
      {"unparsable version", Reply::json(R"({"version":"1.x","download_url":"u","sha256":"s"})"), "offline",
       std::nullopt, "сервер прислал некорректную версию «1.x»", "kept"},
      {"flat, same version", Reply::json(R"({"version":"1.0.6","downloadUrl":"u","sha256":"s"})"), "latest",
       "1.0.6", "", "cleared"},
      {"flat, both link keys",
       Reply::json(R"({"version":"1.0.7","downloadUrl":"u","download_url":"u","sha256":"s"})"), "offline",
       std::nullopt, "непонятный ответ сервера: duplicate field `download_url`", "kept"},
      {"flat, repeated key",
       Reply::json(R"({"version":"1.0.7","version":"1.0.8","download_url":"u","sha256":"s"})"), "offline",
       std::nullopt, "непонятный ответ сервера: duplicate field", "kept"},
      {"flat, null text", Reply::json(R"({"version":"1.0.7","download_url":"u","sha256":null})"), "offline",
       std::nullopt, "непонятный ответ сервера: invalid type for `sha256`: expected a string", "kept"},
      {"flat, negative size", Reply::json(R"({"version":"1.0.7","download_url":"u","sha256":"s","size":-1})"),
       "offline", std::nullopt,
       "непонятный ответ сервера: invalid type for `size`: expected an unsigned 64-bit integer", "kept"},
      {"flat, size past 64 bits",
       Reply::json(R"({"version":"1.0.7","download_url":"u","sha256":"s","size":18446744073709551616})"),
       "offline", std::nullopt,
       "непонятный ответ сервера: invalid type for `size`: expected an unsigned 64-bit integer", "kept"},
      {"flat, largest size",
       Reply::json(R"({"version":"1.0.7","download_url":"u","sha256":"s","size":18446744073709551615})"),
       "available", "1.0.7", "", "1.0.7"},
      {"flat, mandatory as text",
       Reply::json(R"({"version":"1.0.7","download_url":"u","sha256":"s","mandatory":"true"})"), "offline",
       std::nullopt, "непонятный ответ сервера: invalid type for `mandatory`: expected a boolean", "kept"},
      {"flat, mandatory as number",
       Reply::json(R"({"version":"1.0.7","download_url":"u","sha256":"s","mandatory":1})"), "offline",
       std::nullopt, "непонятный ответ сервера: invalid type for `mandatory`: expected a boolean", "kept"},
      {"flat, missing digest", Reply::json(R"({"version":"1.0.7","download_url":"u"})"), "offline",
       std::nullopt, "непонятный ответ сервера: missing field `sha256`", "kept"},
      {"500 with message", Reply::json(R"({"message":"  упали "})", 500), "offline", std::nullopt,
       "сервер ответил 500   упали", "kept"},
      {"503 without message", Reply::text(503, "x"), "offline", std::nullopt, "сервер ответил 503", "kept"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set again for each row, because the row before may have cleared or replaced it.
    pending_update().set(kEarlier);
    // The site is shared by all rows, so each one puts its own reply at the same path.
    site.server().serve("/api/launcher/check_version", c.reply);
    const auto status = check_for_update({.is_admin = [] { return false; }});
    EXPECT_EQ(status.status, c.status);
    EXPECT_EQ(status.latest, c.latest);
    EXPECT_EQ(status.error, c.error);
    EXPECT_EQ(status.current, "1.0.6");
    EXPECT_EQ(status.download_page, "https://zelvikrp.ru/download/launcher");
    const auto pending = pending_update().get();
    // Wrapped in a string_view to compare the text: two plain char pointers would be compared by
    // address.
    if (std::string_view(c.pending) == "kept") {
      EXPECT_EQ(pending, kEarlier);
    } else if (std::string_view(c.pending) == "cleared") {
      EXPECT_FALSE(pending);
    } else {
      // Stops here when nothing is pending, as the next line reads through the optional.
      ASSERT_TRUE(pending);
      EXPECT_EQ(pending->version, c.pending);
    }
  }
  // The slot outlives this test, so it is emptied for the next one.
  pending_update().clear();
}

TEST(CheckForUpdate, SendsTheRequestAndKeepsTheNestedRelease) {
  test::IsolatedHome home;
  test::FakeSite site;
  // Emptied first, so that the news found at the end can only come from this reply.
  announcement_cache().replace({});
  site.server().serve(
      "/api/launcher/check_version",
      Reply::json(
          R"({"update_available":true,"latest":"1.0.8","download_url":"/files/l","mandatory":true,)"
          R"("size":99,"announcements":[{"title":"Новость","body":"b"}],)"
          R"("changelog":[{"version":"1.0.8","changes":"новое"}],)"
          R"("update":{"version":"1.0.8","sha256":"AB","size":-1,"signature":"s","mandatory":false}})"));
  const auto status = check_for_update({.is_admin = [] { return true; }});  // the switch is off
  // The reply has no `notes`, so they are made from the changelog: a heading with the version,
  // then its changes. The outer mandatory, true, holds although the inner one is false.
  EXPECT_EQ(
      update_status_json(status).dump(),
      R"({"status":"available","downloadPage":"https://zelvikrp.ru/download/launcher","current":"1.0.6",)"
      R"("latest":"1.0.8","mandatory":true,"notes":"Версия 1.0.8:\nновое","error":""})");
  // The inner size of -1 is no reason to refuse the release, as it would be in the flat form: the
  // outer 99 is taken instead. The digest AB is stored in lower case, and the link stays relative,
  // just as the site sent it.
  EXPECT_EQ(pending_update().get(), (ServerInfo{.version = "1.0.8",
                                                .download_url = "/files/l",
                                                .sha256 = "ab",
                                                .size = 99,
                                                .signature = "s",
                                                .mandatory = true,
                                                .notes = "Версия 1.0.8:\nновое"}));
  const auto requests = site.server().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].header("X-Zelvik-Launcher-Version"), "1.0.6");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].body,
            test::as_on_this_system(
                R"({"arch":"x86_64","channel":"stable","platform":"linux","version":"1.0.6"})"));
  const auto news = clone_announcements();
  ASSERT_TRUE(news);
  ASSERT_EQ(news->size(), 1u);
  EXPECT_EQ(news->front().title, "Новость");
  // The log tells the request first and its outcome second. The version, platform and address in
  // the first line are those the request was made with.
  EXPECT_EQ(
      test::updater_log_texts(),
      (std::vector<std::string>{test::as_on_this_system("проверка обновлений: версия 1.0.6, linux-x86_64, "
                                                        "https://zelvikrp.ru/api/launcher/check_version"),
                                "доступна версия 1.0.8 (обязательная: true)"}));
  pending_update().clear();
}

TEST(CheckForUpdate, NotesAreCutTo2000Characters) {
  test::IsolatedHome home;
  test::FakeSite site;
  std::string notes;
  // Each letter is two bytes in UTF-8, so 2500 of them make 5000 bytes and a limit counted in
  // bytes would show.
  for (int i = 0; i < 2500; ++i) notes += "ж";
  site.server().serve(
      "/api/launcher/check_version",
      Reply::json(nlohmann::json{{"version", "2.0"}, {"download_url", "u"}, {"sha256", "s"}, {"notes", notes}}
                      .dump()));
  const auto status = check_for_update({.is_admin = [] { return false; }});
  // 2000 characters of two bytes each are the first 4000 bytes. A cut at 2000 bytes would leave
  // only 1000 letters.
  EXPECT_EQ(status.notes, notes.substr(0, 4000));
  pending_update().clear();
}

TEST(CheckForUpdate, AdministratorSkipAsksNothing) {
  test::IsolatedHome home;
  test::FakeSite site;
  // Written straight into the settings file, before the check reads it. The switch works only
  // together with is_admin: the same file is in place for the second check below, which does run.
  test::write_file(data_dir() / utf8_path(kSettingsFile), R"({"adminSkipUpdates":true})");
  const auto status = check_for_update({.is_admin = [] { return true; }});
  EXPECT_EQ(status.status, "skipped");
  // A skipped check must not even contact the site.
  EXPECT_EQ(site.server().requests().size(), 0u);
  EXPECT_EQ(test::updater_log_texts(),
            std::vector<std::string>{"проверка пропущена: так настроено в режиме администратора"});
  // Not an administrator: the check runs.
  EXPECT_EQ(check_for_update({.is_admin = [] { return false; }}).status, "latest");
}

TEST(CheckForUpdate, UnreachableSiteIsOffline) {
  test::IsolatedHome home;
  pending_update().set(kEarlier);
  test::ClosedPort closed;
  test::HttpTestScope scope;
  // Sends connections meant for the site to the closed port, so the check meets a real connection
  // failure and not an error reply.
  scope.route(test::site_host() + ":443", closed.port());
  const auto status = check_for_update({.is_admin = [] { return false; }});
  EXPECT_EQ(status.status, "offline");
  // Only the start is compared, since what follows is the detail of the failed connection.
  EXPECT_TRUE(status.error.starts_with("сервер обновлений недоступен: ")) << status.error;
  // A lost connection says nothing about the release found earlier, so it stays, as it does after
  // an unusable reply.
  EXPECT_EQ(pending_update().get(), kEarlier);
  pending_update().clear();
}

}  // namespace
}  // namespace zelvik

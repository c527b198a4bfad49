/*
 * Runs the library downloaders against local servers and judges them by the files left on disk,
 * the requests the server counted and the progress events a sink recorded. Vanilla libraries come
 * from a version description through select_libraries and carry their own SHA-1. Loader libraries
 * start without one, so the downloader asks for a ".sha1" answer beside the jar before it accepts
 * the bytes. Request counters only grow during a test, so where a count is read matters as much as
 * its value. VerifyInProgressGuard turns on file-check behaviour for the block that holds it.
 */
#include "engine/game/install/library_downloads.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "base/utf8_path.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/game/install/loader_libraries.hpp"
#include "engine/game/install/remote_sha1.hpp"
#include "support/answers/recording_event_sink.hpp"
#include "support/files/archive_fixtures.hpp"
#include "support/files/temp_dir.hpp"
#include "support/servers/download_helpers.hpp"
#include "support/servers/fixture_server.hpp"
#include "support/services/vendor_mirror.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using test::FixtureServer;
using test::RecordingEventSink;
using test::Reply;
using test::TempDir;
using test::VendorMirror;

constexpr std::string_view kLibrariesHost = "libraries.minecraft.net";

// A failed selection is recorded as a test failure, yet the helper still returns an empty list, so
// the test that called it goes on running.
std::vector<LibraryDownload> vanilla_libraries(const VendorMirror& mirror, const fs::path& game) {
  auto selection = select_libraries(mirror.description(), game / "libraries", kLinuxPlatform);
  EXPECT_TRUE(selection) << selection.error();
  return selection ? selection->libraries : std::vector<LibraryDownload>{};
}

TEST(DownloadLibraries, VanillaLibrariesAtMost24AtOnceThenNothingToFetch) {
  VendorMirror mirror("1.20.1", {.gather = {{std::string(kLibrariesHost), kLibraryConcurrency}}});
  TempDir game;
  auto libraries = vanilla_libraries(mirror, game.path());
  // With 24 libraries or fewer the list itself would bound the number of parallel requests, and
  // the peak check below could not show that the downloader applies a limit.
  ASSERT_GT(libraries.size(), 24u);
  RecordingEventSink sink;
  ASSERT_TRUE(download_libraries(libraries, sink, "Библиотеки…", 15, 45));
  for (const auto& library : libraries) {
    EXPECT_EQ(test::sha1_of(test::read_file(library.file)), library.sha1) << library.path;
  }
  // Equality means one request per library: neither a repeat nor a library left out would pass.
  EXPECT_EQ(mirror.count_host(kLibrariesHost), libraries.size());
  // The peak must equal the limit, so a downloader that ran fewer at once would fail here as well
  // as one that ran more.
  EXPECT_EQ(mirror.peak_in_flight(kLibrariesHost), kLibraryConcurrency);
  auto events = sink.progress();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "files 45.0 Библиотеки…");

  RecordingEventSink again;
  ASSERT_TRUE(download_libraries(libraries, again, "Библиотеки…", 15, 45));
  // The counter still holds the first run's requests, so an unchanged value means the second run
  // sent none.
  EXPECT_EQ(mirror.count_host(kLibrariesHost), libraries.size());
  // Progress counts finished items, not fetched bytes, so files that are already present produce
  // the same events as a download.
  EXPECT_EQ(again.progress(), events);
}

// Plain files on a fixture server, so that any count of items can be made.
struct NumberedFiles {
  FixtureServer server;
  test::HttpTestScope scope;
  TempDir folder;
  // Registers n small files and returns matching items. Size and SHA-1 are computed from the
  // served body, so each download passes its checks unless a test changes something. For i = 3 the
  // server answers "/lib/3.jar" with "library 3", and the item's path is "lib/3.jar".
  std::vector<LibraryDownload> items(size_t n) {
    std::vector<LibraryDownload> list;
    for (size_t i = 0; i < n; ++i) {
      std::string path = fmt::format("/lib/{}.jar", i);
      std::string body = "library " + std::to_string(i);
      server.serve(path, Reply{.body = body});
      // The leading slash is dropped before joining, because std::filesystem lets an absolute
      // right-hand path replace the folder on its left.
      list.push_back(LibraryDownload{.size = body.size(),
                                     .path = path.substr(1),
                                     .url = server.url(path),
                                     .file = folder / utf8_path(path.substr(1)),
                                     .sha1 = test::sha1_of(body)});
    }
    return list;
  }
};

// An event comes after every n / 12 finished items (integer division, at least 1), plus one at the
// end when the last item is not on such a step. With 25 items the step is 2: item 2 gives 15 + 30
// * 2 / 25 = 17.4, item 24 gives 43.8, and item 25 adds the closing 45.0. An empty list gives no
// event.
TEST(DownloadLibraries, ProgressEveryTwelfthOfTheList) {
  struct Case {
    size_t items;
    std::vector<std::string> events;
  };
  std::vector<std::string> hundred;
  // For 100 items the step is 100 / 12 = 8, so the last regular event is at item 96 (43.8) and the
  // closing 45.0 has to be added separately.
  for (int k = 8; k <= 96; k += 8) hundred.push_back(fmt::format("{:.1f}", 15 + 30.0f * k / 100));
  hundred.push_back("45.0");
  std::vector<std::string> twelve;
  // With 12 items the step is 1 and each item adds 2.5, so the twelfth regular event is already
  // 45.0 and no closing one follows.
  for (int k = 1; k <= 12; ++k) twelve.push_back(fmt::format("{:.1f}", 15 + 30.0f * k / 12));
  const std::vector<Case> cases{
      {0, {}},
      {12, twelve},
      {24, {"17.5", "20.0", "22.5", "25.0", "27.5", "30.0", "32.5", "35.0", "37.5", "40.0", "42.5", "45.0"}},
      {25,
       {"17.4", "19.8", "22.2", "24.6", "27.0", "29.4", "31.8", "34.2", "36.6", "39.0", "41.4", "43.8",
        "45.0"}},
      {100, hundred},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.items);
    NumberedFiles files;
    RecordingEventSink sink;
    ASSERT_TRUE(download_libraries(files.items(c.items), sink, "Библиотеки…", 15, 45));
    std::vector<std::string> expected;
    for (const auto& pct : c.events) expected.push_back("files " + pct + " Библиотеки…");
    EXPECT_EQ(sink.progress(), expected);
  }
}

TEST(DownloadLibraries, RepeatedTargetIsFetchedOnceAndTheRangeStaysShort) {
  NumberedFiles files;
  auto items = files.items(2);
  items.push_back(items[0]);
  // The same target as items[0] in another spelling, with a doubled slash and a backslash. Repeats
  // are therefore recognised by the normalised path, not by comparing the text.
  items.back().file = utf8_path(path_utf8(files.folder.path()) + "//lib\\0.jar");
  RecordingEventSink sink;
  ASSERT_TRUE(download_libraries(items, sink, "Нативные библиотеки…", 45, 48));
  EXPECT_EQ(files.server.count("/lib/0.jar"), 1u);
  // The repeat counts in the total but never as a finished item: 45 + 3 * 1 / 3 = 46 and 45 + 3 *
  // 2 / 3 = 47, and 48 is not reached.
  EXPECT_EQ(sink.progress(),
            (std::vector<std::string>{"files 46.0 Нативные библиотеки…", "files 47.0 Нативные библиотеки…"}));
}

TEST(DownloadLibraries, FailuresLetEveryDownloadFinishAndReportTheFirst) {
  VendorMirror mirror("1.20.1");
  TempDir game;
  auto libraries = vanilla_libraries(mirror, game.path());
  std::vector<std::string> broken;
  // The failing items are spread through the list, so good downloads both precede and follow each
  // of them.
  for (size_t i : {3u, 10u, 20u}) {
    broken.push_back(libraries[i].url);
    mirror.set_status(libraries[i].url, 404);
  }
  RecordingEventSink sink;
  auto result = download_libraries(libraries, sink, "Библиотеки…", 15, 45);
  ASSERT_FALSE(result);
  // Downloads overlap, so which of the three fails first is not fixed. The test accepts any of
  // them, but the error must begin with that library's URL.
  EXPECT_TRUE(std::ranges::any_of(broken, [&](const std::string& url) {
    return result.error().starts_with(url);
  })) << result.error();
  for (const auto& library : libraries) {
    bool failed = std::ranges::find(broken, library.url) != broken.end();
    // Checks both directions at once: each good library is on disk despite the failures, and a
    // failed one leaves no file at its target.
    EXPECT_NE(fs::exists(library.file), failed) << library.path;
  }
  // Failed items count as finished, so the bar still reaches the end of its range although the
  // call returns an error.
  EXPECT_EQ(sink.progress().back(), "files 45.0 Библиотеки…");
}

TEST(RemoteSha1, Answers) {
  const std::string digest = test::sha1_of("jar");
  std::string upper = digest;
  std::ranges::transform(upper, upper.begin(), ::toupper);
  std::string utf16;
  // Builds UTF-16LE by putting a zero byte after each ASCII character, so the 40 digits and the
  // newline become 82 bytes. The charset in that case's Content-Type announces this encoding.
  for (char c : digest + "\n") utf16 += std::string{c, '\0'};
  struct Case {
    Reply reply;
    std::string answer;  // the digest, "absent", or the error text
  };
  // A digest is accepted in either case, with spaces around it and a file name after it, and is
  // returned in lower case. 404 and 410 mean that no digest is published, which is a successful
  // answer without a value. A body of 39 digits or an empty one is an error, not an absent digest.
  const std::vector<Case> cases{
      {Reply::text(200, digest), digest},
      {Reply::text(200, "  " + upper + "  fabric-loader-0.15.11.jar\n"), digest},
      {Reply{.headers = {{"Content-Type", "text/plain; charset=utf-16le"}}, .body = utf16}, digest},
      {Reply::text(404, "gone"), "absent"},
      {Reply::text(410, "gone"), "absent"},
      {Reply::text(200, digest.substr(1)), "контрольная сумма нечитаема"},
      {Reply::text(200, ""), "контрольная сумма нечитаема"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.body);
    FixtureServer server;
    server.serve("/a.jar.sha1", c.reply);
    test::HttpTestScope scope;
    auto answer = fetch_remote_sha1(server.url("/a.jar.sha1"));
    // Folds the three possible outcomes into one string: the digest, "absent" for success without
    // a value, or the error text.
    EXPECT_EQ(answer ? answer->value_or("absent") : answer.error(), c.answer);
  }
  FixtureServer server;
  server.serve("/a.jar.sha1", Reply::text(500, "busy"));
  test::HttpTestScope scope;
  auto status = fetch_remote_sha1(server.url("/a.jar.sha1"));
  ASSERT_FALSE(status);
  // A server error must not be taken for "absent", since the loader path accepts a jar without a
  // check when no digest is published.
  EXPECT_TRUE(status.error().ends_with("→ 500 Internal Server Error")) << status.error();
}

// A loader library on a fixture server, with its ".sha1" answer.
struct LoaderRepository {
  FixtureServer server;
  test::HttpTestScope scope;
  TempDir folder;
  // Made once: an archive's bytes carry the time it was made.
  static const std::string& jar() {
    static const std::string bytes = test::zip_bytes({test::file_entry("a/Loader.class", "loader code")});
    return bytes;
  }
  // Refers to the shared static bytes, so a digest that a test computes from jar() matches what
  // each repository serves.
  const std::string& body = jar();

  // The item has neither size nor SHA-1, so the ".sha1" answer is the only source for a checksum.
  // Passing nullopt registers no such answer, for tests in which none should be requested.
  LibraryDownload item(const std::string& name, std::optional<Reply> sha1_reply) {
    server.serve("/" + name, Reply{.body = body});
    if (sha1_reply) server.serve("/" + name + ".sha1", *sha1_reply);
    return LibraryDownload{.size = {},
                           .path = name,
                           .url = server.url("/" + name),
                           .file = folder / utf8_path(name),
                           .sha1 = {}};
  }
};

TEST(LoaderLibraries, DigestSources) {
  struct Case {
    std::string name;
    std::optional<Reply> sha1_reply;
    bool published;      // the entry carries its own SHA-1
    std::string result;  // "" for success, else the start of the error
    bool fetched;
  };
  const std::string digest = test::sha1_of(LoaderRepository::jar());
  // A well-formed digest of different bytes, so this case fails at the comparison and not while
  // the digest is being read.
  const std::string other = test::sha1_of("other");
  const std::vector<Case> cases{
      {"checked.jar", Reply::text(200, digest), false, "", true},
      {"unpublished.jar", Reply::text(404, ""), false, "", true},
      {"withdrawn.jar", Reply::text(410, ""), false, "", true},
      {"mismatch.jar", Reply::text(200, other), false, "контрольная сумма не сошлась", false},
      // A digest that cannot be read or fetched no longer lets the file in unchecked.
      {"unreadable.jar", Reply::text(200, digest.substr(1)), false, "контрольная сумма нечитаема", false},
      {"server-error.jar", Reply::text(503, ""), false, "503", false},
      // The entry's own digest is used and no ".sha1" is asked.
      {"published.jar", std::nullopt, true, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoaderRepository repository;
    auto item = repository.item(c.name, c.sha1_reply);
    if (c.published) item.sha1 = digest;
    auto result = download_loader_libraries({item}, true);
    if (c.result.empty()) {
      EXPECT_TRUE(result) << result.error();
    } else {
      ASSERT_FALSE(result);
      // The expected text may stand anywhere in the error, which lets "503" match inside a longer
      // message.
      EXPECT_NE(result.error().find(c.result), std::string::npos) << result.error();
    }
    EXPECT_EQ(fs::exists(item.file), c.fetched);
    // Must be read before the second call below, because an item that failed may ask for its
    // digest again.
    EXPECT_EQ(repository.server.count("/" + c.name + ".sha1"), c.published ? 0u : 1u);
    // Without reporting, the same failures give success.
    EXPECT_TRUE(download_loader_libraries({item}, false));
  }
}

TEST(LoaderLibraries, PresentFilesAreKeptUnlessACheckFindsThemBroken) {
  LoaderRepository repository;
  auto item = repository.item("present.jar", Reply::text(404, ""));
  // Names the same file as the item but has no URL, and its presence in the list must not turn the
  // call into a failure.
  auto skipped = item;
  skipped.url.clear();
  // Outside a file check a present jar is kept as it is: neither the extra bytes at its end nor,
  // further down, content that is no archive leads to a download.
  test::write_file(item.file, repository.body + "longer than published");
  ASSERT_TRUE(download_loader_libraries({item, item, skipped}, true));
  EXPECT_EQ(repository.server.count("/present.jar"), 0u);

  test::write_file(item.file, "not a zip");
  ASSERT_TRUE(download_loader_libraries({item}, true));
  EXPECT_EQ(repository.server.count("/present.jar"), 0u);
  {
    // Inside this scope the unchanged "not a zip" file is found broken and replaced. The item is
    // listed twice, yet the jar is requested once.
    VerifyInProgressGuard verifying;
    ASSERT_TRUE(download_loader_libraries({item, item}, true));
  }
  EXPECT_EQ(repository.server.count("/present.jar"), 1u);
  EXPECT_EQ(test::read_file(item.file), repository.body);
}

// During a file check a broken jar stays until its replacement has arrived
// and passed its check: a digest that cannot be had, or bytes that fail it,
// leave the old file rather than none.
TEST(LoaderLibraries, ABrokenJarStaysUntilItsReplacementIsVerified) {
  struct Case {
    std::string name;
    Reply sha1_reply;
    bool replaced;
  };
  const std::vector<Case> cases{
      {"digest-unavailable.jar", Reply::text(503, ""), false},
      {"digest-mismatch.jar", Reply::text(200, test::sha1_of("other")), false},
      {"checked.jar", Reply::text(200, test::sha1_of(LoaderRepository::jar())), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoaderRepository repository;
    const auto item = repository.item(c.name, c.sha1_reply);
    test::write_file(item.file, "not a zip");
    std::vector<Status> outcomes;
    {
      VerifyInProgressGuard verifying;
      outcomes = fetch_loader_libraries({item});
    }
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].has_value(), c.replaced);
    EXPECT_EQ(test::read_file(item.file), c.replaced ? repository.body : "not a zip");
    EXPECT_EQ(fs::exists(failed_check_mark(item.file)), !c.replaced);
    // One entry is the jar alone; two are the kept jar and its failed-check mark. A leftover
    // partial download would add one more.
    EXPECT_EQ(std::distance(fs::directory_iterator(repository.folder.path()), fs::directory_iterator()),
              c.replaced ? 1 : 2)
        << "no part file is left";

    // The next normal launch does not take the kept file as it is: it asks
    // for it again, and fails while no replacement passes.
    const size_t asked = repository.server.count("/" + c.name + ".sha1");
    const auto next = fetch_loader_libraries({item});
    // Without the mark a broken jar is kept silently outside a file check, as the previous test
    // shows. With it, the launch asks for the digest again and fails again, while a replaced jar
    // causes no request.
    EXPECT_EQ(next[0].has_value(), c.replaced);
    EXPECT_EQ(repository.server.count("/" + c.name + ".sha1"), c.replaced ? asked : asked + 1);
  }
}

// Each item answers for itself; a repeated file shares its first item's outcome.
TEST(LoaderLibraries, EachItemHasItsOwnOutcome) {
  LoaderRepository repository;
  const auto good = repository.item("good.jar", Reply::text(404, ""));
  const auto refused = repository.item("refused.jar", Reply::text(503, ""));
  auto present = repository.item("present.jar", Reply::text(404, ""));
  test::write_file(present.file, repository.body);
  auto unaddressed = good;
  unaddressed.url.clear();
  // Outcomes come back in the order of the list, one for each item, including the repeat and the
  // item without a URL.
  const auto outcomes = fetch_loader_libraries({refused, good, present, unaddressed, refused});
  ASSERT_EQ(outcomes.size(), 5u);
  EXPECT_FALSE(outcomes[0]);
  EXPECT_TRUE(outcomes[1]);
  EXPECT_TRUE(outcomes[2]);
  EXPECT_TRUE(outcomes[3]);
  ASSERT_FALSE(outcomes[4]);
  EXPECT_EQ(outcomes[4].error(), outcomes[0].error());
  EXPECT_TRUE(outcomes[0].error().ends_with("→ 503 Service Unavailable")) << outcomes[0].error();
  EXPECT_EQ(repository.server.count("/refused.jar.sha1"), 1u) << "a repeated file is asked for once";
  EXPECT_EQ(repository.server.count("/present.jar"), 0u);
}

}  // namespace
}  // namespace zelvik

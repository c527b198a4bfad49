/*
 * Runs downloads against a local fixture server and a temporary folder, then looks at both ends:
 * the requests the server saw and the files left on disk. The path under test is one chain: a file
 * already present may be kept, otherwise bytes go to a part file beside the target, are checked by
 * digest or size, and the part file is renamed over the target. A failed attempt is retried after
 * a wait that the tests record or replace, and a large part file may be resumed. The later tests
 * cover sets of downloads: how many run at once, where file work runs, and how a raised cancel
 * flag ends them. Gates, atomics and condition variables fix the order of events between server
 * threads, workers and the downloading thread.
 */
#include "engine/core/download/download.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/failure.hpp"
#include "base/utf8_path.hpp"
#include "engine/core/download/verify_file.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "platform/file_handle.hpp"
#include "support/closed_port.hpp"
#include "support/download_helpers.hpp"
#include "support/file_size_limit.hpp"
#include "support/fixture_server.hpp"
#include "support/temp_dir.hpp"

namespace zelvik {
namespace {

using namespace std::chrono_literals;
using test::FixtureRequest;
using test::FixtureServer;
using test::HttpTestScope;
using test::make_body;
using test::part_files;
using test::read_file;
using test::RecordedWaits;
using test::Reply;
using test::sha1_checksum;
using test::TempDir;
using test::write_file;

// The 64-bit type carries into products such as 70 * kMiB (73,400,320), so they compare directly
// with offsets and body sizes.
constexpr uint64_t kMiB = 1024 * 1024;

std::string upper(std::string text) {
  // std::toupper takes an int that must be an unsigned char value or EOF; a negative char passed
  // without the inner cast would be undefined behaviour.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Each row is judged twice. verify_file gives the verdict itself, then download_file must act on
// it: a kept file means no request and unchanged bytes, a refused one means exactly one request
// and the server's bytes on disk.
TEST(VerifyAndKeep, AnExistingFileIsJudgedBySizeAndDigestAsTheCheckAsks) {
  const std::string good = make_body(5000);
  std::string damaged = good;
  // One flipped bit leaves the length at 5000, so only a digest can tell this copy from the good
  // one.
  damaged[100] ^= 1;
  struct Case {
    const char* name;
    std::string on_disk;
    std::optional<Checksum> checksum;
    std::optional<uint64_t> size;
    bool file_check;  // verify_in_progress raised
    bool kept;
  };
  // Outside a file check a matching size is enough even when the digest is wrong, and a matching
  // digest is enough even when the size is wrong (1 asked, 5000 on disk). During a file check the
  // digest decides although the size matches. A digest of blanks counts as none: the size then
  // decides, and the fresh download is not failed by it. With neither digest nor size, whatever is
  // there is kept.
  const Case cases[] = {
      {"right size, wrong digest, no file check", damaged, sha1_checksum(good), good.size(), false, true},
      {"right size, wrong digest, during a file check", damaged, sha1_checksum(good), good.size(), true,
       false},
      {"wrong size, right digest", good, sha1_checksum(good), 1, false, true},
      {"wrong size, blank digest", "short", Checksum{ChecksumKind::Sha1, "  "}, good.size(), false, false},
      {"no digest, no size", "anything", std::nullopt, std::nullopt, true, true},
      {"no digest, wrong size", "short", std::nullopt, good.size(), false, false},
      {"digest in upper case", good, Checksum{ChecksumKind::Sha1, upper(test::sha1_of(good))}, std::nullopt,
       false, true},
  };
  HttpTestScope scope;
  for (const Case& c : cases) {
    FixtureServer server;
    server.serve_file("/f.bin", good);
    TempDir dir;
    write_file(dir / "f.bin", c.on_disk);
    // The optional builds the guard just for the rows that ask for it and destroys it at the end
    // of the pass. It has to live across both calls below, since both are expected to give the
    // same verdict.
    std::optional<VerifyInProgressGuard> check;
    if (c.file_check) check.emplace();
    EXPECT_EQ(verify_file(dir / "f.bin", c.checksum, c.size), c.kept) << c.name;
    auto result =
        download_file(server.url("/f.bin"), dir / "f.bin", c.checksum, c.size, nullptr, RecordedWaits().fn());
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    EXPECT_EQ(server.count("/f.bin"), c.kept ? 0u : 1u) << c.name;
    EXPECT_EQ(read_file(dir / "f.bin"), c.kept ? c.on_disk : good) << c.name;
  }
}

// Spaces and tabs count as blank. The refusal comes before anything touches the network, so the
// test needs no server; the message is Russian for an empty link to a file.
TEST(DownloadTo, ABlankUrlFailsWithoutARequest) {
  TempDir dir;
  auto result = download_to("  \t", dir / "f.bin", std::nullopt, std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "пустая ссылка на файл");
  EXPECT_FALSE(std::filesystem::exists(dir / "f.bin"));
}

// Three attempts are the limit, with waits of 400 ms and then 800 ms between them. Success on the
// second attempt leaves a single 400 ms wait, and there is no wait after the last failure.
TEST(DownloadTo, FailedAttemptsAreRetriedTwiceWithGrowingWaits) {
  const std::string body = make_body(20000);
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    std::optional<Checksum> checksum;
    std::optional<uint64_t> size;
    size_t requests;
    std::string error;  // "{url}" stands for the URL; empty for success
  };
  // Rows with one reply count on it being given to every attempt. With a digest present the size
  // is ignored: 7 is asked for, 20000 bytes arrive, and the error still speaks of the digest.
  // Without one the size decides, hence "20000 вместо 20001" (instead of). A redirect to plain
  // http is refused and reported as a lost connection, and is retried like one.
  const Case cases[] = {
      {"500 three times",
       {Reply::text(500, "x")},
       std::nullopt,
       std::nullopt,
       3,
       "{url} → 500 Internal Server Error"},
      {"503 once, then the file",
       {Reply::text(503, "x"), Reply{.body = body}},
       sha1_checksum(body),
       body.size(),
       2,
       ""},
      {"a body cut short",
       {Reply{.body = body, .cut_at = 1000}},
       std::nullopt,
       std::nullopt,
       3,
       "{url}: обрыв загрузки ("},
      {"the wrong size",
       {Reply{.body = body}},
       std::nullopt,
       body.size() + 1,
       3,
       "{url}: размер 20000 вместо 20001"},
      {"the wrong digest (the size is not looked at)",
       {Reply{.body = body}},
       sha1_checksum("other"),
       7,
       3,
       "{url}: контрольная сумма не сошлась"},
      {"a redirect to plain http",
       {Reply::redirect("http://127.0.0.1:1/f.bin")},
       std::nullopt,
       std::nullopt,
       3,
       "{url}: нет связи (перенаправление не на https)"},
  };
  HttpTestScope scope;
  for (const Case& c : cases) {
    FixtureServer server;
    server.serve_sequence("/f.bin", c.replies);
    std::string url = server.url("/f.bin");
    TempDir dir;
    RecordedWaits waits;
    auto result = download_to(url, dir / "f.bin", c.checksum, c.size, {}, nullptr, waits.fn());
    EXPECT_EQ(server.count("/f.bin"), c.requests) << c.name;
    // Checked before the split into success and failure, because neither outcome may leave a part
    // file behind.
    EXPECT_TRUE(part_files(dir.path()).empty()) << c.name;
    if (c.error.empty()) {
      ASSERT_TRUE(result) << c.name << ": " << result.error();
      EXPECT_EQ(read_file(dir / "f.bin"), body);
      EXPECT_EQ(waits.waits(), std::vector{400ms}) << c.name;
      continue;
    }
    EXPECT_EQ(waits.waits(), (std::vector{400ms, 800ms})) << c.name;
    ASSERT_FALSE(result) << c.name;
    // Puts the real URL in place of "{url}", whose five characters explain the 5. "{url}: размер
    // 20000" becomes the URL followed by ": размер 20000". Comparing just the start leaves room
    // for details after the expected text, as in the row that ends with an open bracket.
    EXPECT_TRUE(result.error().starts_with(c.error.substr(0, c.error.find("{url}")) + url +
                                           c.error.substr(c.error.find("{url}") + 5)))
        << c.name << ": " << result.error();
    EXPECT_FALSE(std::filesystem::exists(dir / "f.bin")) << c.name;
  }
}

// An HTTP date (IMF-fixdate) of a moment.
std::string http_date(std::chrono::system_clock::time_point at) {
  // Indexed by weekday::c_encoding(), which counts from Sunday as 0, so the order of the names
  // matters. Months count from 1, hence the -1 where they are looked up.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // system_clock counts in UTC, so flooring to days gives the GMT date without a time zone step,
  // and the remainder is the time of day. Fractions of a second are dropped: 09:05:07.8 is written
  // as 09:05:07.
  const auto day = std::chrono::floor<std::chrono::days>(at);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss time{std::chrono::floor<std::chrono::seconds>(at - day)};
  return fmt::format("{}, {:02} {} {} {:02}:{:02}:{:02} GMT", kDays[std::chrono::weekday(day).c_encoding()],
                     static_cast<unsigned>(date.day()), kMonths[static_cast<unsigned>(date.month()) - 1],
                     static_cast<int>(date.year()), time.hours().count(), time.minutes().count(),
                     time.seconds().count());
}

// A refusal's Retry-After holds the next request to its host at least that
// long, by the server's clock, whatever the retry schedule waits; the wait
// the schedule is asked for is the longer one.
TEST(DownloadTo, ARefusalsRetryAfterIsWaitedBeforeTheNextRequest) {
  const std::string body = make_body(20000);
  struct Case {
    const char* name;
    int status;
    // A function rather than a string, so that the date is worked out when the refusal is sent. A
    // date fixed when the table is built would already have aged by the time its row runs.
    std::function<std::string()> retry_after;
    std::chrono::milliseconds at_least;
  };
  const Case cases[] = {
      {"503, in seconds", 503, [] { return std::string("2"); }, 2s},
      // A date has whole seconds: three ahead are two at least.
      {"429, as a date", 429, [] { return http_date(std::chrono::system_clock::now() + 3s); }, 2s},
  };
  HttpTestScope scope;
  for (const Case& c : cases) {
    FixtureServer server;
    std::atomic<int> asked{0};
    server.route("/f.bin", [&](const FixtureRequest&) {
      // The post-increment returns the count before this request, so the first request gets the
      // refusal and later ones the file.
      if (asked++ > 0) return Reply{.body = body};
      Reply refusal = Reply::text(c.status, "later");
      refusal.headers.emplace_back("Retry-After", c.retry_after());
      return refusal;
    });
    TempDir dir;
    RecordedWaits waits;
    auto result = download_to(server.url("/f.bin"), dir / "f.bin", sha1_checksum(body), body.size(), {},
                              nullptr, waits.fn());
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u) << c.name;
    // Measured between arrivals at the server, so it shows the real delay, whatever wait the
    // recorded schedule gives back.
    EXPECT_GE(requests[1].arrived - requests[0].arrived, c.at_least) << c.name;
    ASSERT_EQ(waits.waits().size(), 1u) << c.name;
    // One second lies between the schedule's own first wait of 400 ms and the two seconds asked
    // for. It proves the longer wait was passed on, yet leaves room for the time that goes by
    // between the refusal and the calculation.
    EXPECT_GE(waits.waits()[0], 1s) << c.name;
  }
}

// A refused connection is retried like a bad answer: two waits mean three attempts. The reason in
// the brackets comes from below and may differ between systems, so the check stops at the opening
// bracket.
TEST(DownloadTo, AClosedPortIsANetworkFailure) {
  HttpTestScope scope;
  test::ClosedPort port;
  TempDir dir;
  std::string url = "https://127.0.0.1:" + std::to_string(port.port()) + "/f.bin";
  RecordedWaits waits;
  auto result = download_to(url, dir / "f.bin", std::nullopt, std::nullopt, {}, nullptr, waits.fn());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with(url + ": нет связи (")) << result.error();
  EXPECT_EQ(waits.waits().size(), 2u);
}

// The Location is a bare path, so it must be resolved against the URL that was asked. The target
// lies in a/b, which nobody has made yet, so the download also has to create the folders above its
// target.
TEST(DownloadTo, RedirectsAreFollowed) {
  HttpTestScope scope;
  const std::string body = make_body(70000);
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    FixtureServer server;
    server.serve("/old.bin", Reply::redirect("/new.bin", status));
    server.serve_file("/new.bin", body);
    TempDir dir;
    auto result = download_to(server.url("/old.bin"), dir / "a/b/f.bin", sha1_checksum(body), body.size());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read_file(dir / "a/b/f.bin"), body);
  }
}

// The server has no routes, so every request gets a 404. The first asks for the URL as given; the
// following ones add a nocache number that differs each time, so that a cache cannot answer again
// with a stored 404. The final error names the URL of the last request, with its number.
TEST(DownloadTo, NotFoundAnswersBustTheCacheOnTheNextAttempts) {
  HttpTestScope scope;
  for (std::string path : {"/f.bin", "/f.bin?v=2"}) {
    FixtureServer server;
    TempDir dir;
    std::string url = server.url(path);
    RecordedWaits waits;
    auto result = download_to(url, dir / "f.bin", std::nullopt, std::nullopt, {}, nullptr, waits.fn());
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, path);
    // A URL that already has a query is extended with "&": "/f.bin?v=2" becomes
    // "/f.bin?v=2&nocache=" and digits. A second "?" would become part of the value of v.
    std::string joiner = path.find('?') == std::string::npos ? "?" : "&";
    std::string prefix = path + joiner + "nocache=";
    for (size_t i : {1, 2}) {
      EXPECT_TRUE(requests[i].target.starts_with(prefix)) << requests[i].target;
      // Everything after the prefix must be digits. That also shows that the third request
      // replaces the earlier nocache parameter instead of adding a second one after it.
      std::string number = requests[i].target.substr(prefix.size());
      EXPECT_FALSE(number.empty());
      EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << number;
    }
    EXPECT_NE(requests[1].target, requests[2].target);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), server.url(requests[2].target) + " → 404 Not Found");
  }
}

// Serves `body` at /big.bin: the first answer is cut after `cut` bytes, the
// next ones come from `later`.
void serve_cut_then(FixtureServer& server, std::shared_ptr<const std::string> body, uint64_t cut,
                    std::function<Reply(const FixtureRequest&)> later) {
  // The handler lives on in the server after this function returns, so everything it needs is
  // captured by value. The counter sits behind a shared pointer because copies of the handler must
  // share one count, and it is atomic because requests may come in on different threads.
  auto served = std::make_shared<std::atomic<int>>(0);
  server.route("/big.bin", [body, cut, later, served](const FixtureRequest& request) {
    if (served->fetch_add(1) == 0) return Reply{.shared_body = body, .cut_at = cut};
    return later(request);
  });
}

// The cut at 70 MiB leaves a part file above the 64 MiB from which it is kept for the next
// attempt. The second request asks for the rest, and the status of the answer decides what
// happens: 206 continues the file, 200 carries the whole body and starts it over.
TEST(DownloadTo, ALargeCutDownloadResumesFromItsPartFile) {
  const auto shared = std::make_shared<const std::string>(make_body(100 * kMiB));
  const std::string& body = *shared;
  const uint64_t cut = 70 * kMiB;
  struct Case {
    const char* name;
    std::function<Reply(const FixtureRequest&)> second;
    bool appended;
  };
  const Case cases[] = {
      {"206 appends", [&](const FixtureRequest& r) { return Reply::ranged(r, body); }, true},
      {"200 rewrites", [&](const FixtureRequest&) { return Reply{.shared_body = shared}; }, false},
  };
  HttpTestScope scope;
  for (const Case& c : cases) {
    FixtureServer server;
    serve_cut_then(server, shared, cut, c.second);
    TempDir dir;
    std::vector<uint64_t> reports;
    auto result = download_to(
        server.url("/big.bin"), dir / "big.bin", sha1_checksum(body), body.size(),
        [&](uint64_t received, std::optional<uint64_t> expected) {
          // The expected total is the size of the whole file on every report, also during a
          // resumption whose answer carries just the missing 30 MiB.
          EXPECT_EQ(expected, body.size());
          reports.push_back(received);
        },
        nullptr, RecordedWaits().fn());
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u) << c.name;
    // The first asked for the file's first range; this server answers whole.
    EXPECT_TRUE(requests[0].header("Range").value_or("").starts_with("bytes=0-")) << c.name;
    // 73400320 is 70 * 1024 * 1024, the number of bytes kept. Offsets count from zero, so it is
    // also the first byte still missing.
    EXPECT_EQ(requests[1].header("Range"), "bytes=73400320-") << c.name;
    // Compared inside EXPECT_TRUE on purpose: EXPECT_EQ would print both strings on a mismatch,
    // here 100 MiB each.
    EXPECT_TRUE(read_file(dir / "big.bin") == body) << c.name;
    EXPECT_TRUE(part_files(dir.path()).empty()) << c.name;
    // The first report after the cut (the first attempt ends reporting
    // exactly the cut): the kept bytes plus the first new piece when
    // appending, a fresh count when rewriting.
    size_t first_new = std::ranges::find(reports, cut) - reports.begin() + 1;
    // Also covers a missing report of the cut: find then returns the end, first_new becomes size +
    // 1, and the test stops here before it reads past the vector.
    ASSERT_LT(first_new, reports.size()) << c.name;
    if (c.appended) {
      EXPECT_GT(reports[first_new], cut) << c.name;
    } else {
      EXPECT_LT(reports[first_new], cut) << c.name;
    }
    EXPECT_EQ(reports.back(), body.size()) << c.name;
  }
}

TEST(DownloadTo, AResumptionAnsweredWithAnotherRangeStartsAgainFromZero) {
  // A part file of at least 64 MiB is kept; the server then answers the
  // resumption with bytes that start elsewhere. Without a digest the size
  // alone would pass such a file.
  const auto shared = std::make_shared<const std::string>(make_body(66 * kMiB));
  const std::string& body = *shared;
  const uint64_t cut = 65 * kMiB;
  HttpTestScope scope;
  FixtureServer server;
  serve_cut_then(server, shared, cut, [&](const FixtureRequest& request) {
    if (!request.range_start()) return Reply{.shared_body = shared};
    // The resumption asks for 68157440 (65 MiB) and is answered from 68157120. The header is
    // truthful, "bytes 68157120-69206015/69206016", so comparing its start with the asked offset
    // is what exposes the answer. The end is inclusive, hence size - 1.
    uint64_t start = *request.range_start() - 320;
    std::string range = "bytes " + std::to_string(start) + "-" + std::to_string(body.size() - 1) + "/" +
                        std::to_string(body.size());
    return Reply{.status = 206, .headers = {{"Content-Range", range}}, .body = body.substr(start)};
  });
  TempDir dir;
  RecordedWaits waits;
  auto result = download_to(server.url("/big.bin"), dir / "big.bin", std::nullopt, body.size(), {}, nullptr,
                            waits.fn());
  ASSERT_TRUE(result) << result.error();
  auto requests = server.requests();
  // The cut answer, the resumption with the wrong start, and a plain request for the whole file.
  // The last one carries no Range header, which the handler above answers with the full body.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].range_start(), cut);
  EXPECT_FALSE(requests[2].header("Range"));
  EXPECT_TRUE(read_file(dir / "big.bin") == body);
  EXPECT_EQ(waits.waits(), std::vector{400ms});  // the restart is part of the second attempt
}

// Two reasons to start over. 10 MiB is below the size from which a part file is kept, and a
// complete body with a wrong digest is dropped although its 64 MiB reach that size: nothing is
// missing from it, so there is nothing to resume.
TEST(DownloadTo, SmallOrMismatchedPartFilesAreNotResumed) {
  const auto large = std::make_shared<const std::string>(make_body(64 * kMiB));
  const auto small = std::make_shared<const std::string>(make_body(12 * kMiB));
  // A copy of equal length with a single bit changed, so the digest is the only check that can
  // fail.
  auto wrong = std::make_shared<std::string>(*large);
  (*wrong)[12345] ^= 1;
  struct Case {
    const char* name;
    std::shared_ptr<const std::string> body;
    Reply first;
  };
  const Case cases[] = {
      {"cut at 10 MiB", small, Reply{.shared_body = small, .cut_at = 10 * kMiB}},
      {"64 MiB complete but with the wrong digest", large, Reply{.shared_body = wrong}},
  };
  HttpTestScope scope;
  for (const Case& c : cases) {
    const std::string& body = *c.body;
    FixtureServer server;
    server.serve_sequence("/big.bin", {c.first, Reply{.shared_body = c.body}});
    TempDir dir;
    auto result = download_to(server.url("/big.bin"), dir / "big.bin", sha1_checksum(body), body.size(), {},
                              nullptr, RecordedWaits().fn());
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u) << c.name;
    EXPECT_FALSE(requests[1].header("Range")) << c.name;
    EXPECT_TRUE(read_file(dir / "big.bin") == body) << c.name;
  }
}

// A kept part file is resumed only when the answer says where its bytes start;
// a part file dropped for a failed check is never resumed.
TEST(DownloadTo, APartFileThatCannotBeTrustedStartsAgainFromZero) {
  const auto shared = std::make_shared<const std::string>(make_body(66 * kMiB));
  const std::string& body = *shared;
  const uint64_t cut = 65 * kMiB;
  // A 206 whose bytes start 320 before the asked offset: appended, they would
  // make a file of the wrong size.
  auto shifted = [&](std::optional<std::string> content_range) {
    return [&, content_range](const FixtureRequest& request) {
      // The restart asks without a range and gets the whole file, which lets the download succeed
      // once it gives up on the part file.
      if (!request.range_start()) return Reply{.shared_body = shared};
      Reply reply{.status = 206, .body = body.substr(*request.range_start() - 320)};
      if (content_range) reply.headers.emplace_back("Content-Range", *content_range);
      return reply;
    };
  };
  // One MiB more than the expected size. It arrives whole, so it fails the size check rather than
  // counting as a cut transfer.
  const auto longer = std::make_shared<const std::string>(make_body(67 * kMiB));
  struct Case {
    const char* name;
    Reply first;
    std::function<Reply(const FixtureRequest&)> later;
    size_t requests;
    std::vector<std::chrono::milliseconds> waits;
  };
  // In the first four rows the resumption is refused and the restart follows within the same
  // attempt: three requests but a single 400 ms wait. Two of the headers even name the right
  // start, 68157440, and are still refused, one for its missing end and one for its unit. In the
  // last row the failed check has dropped the part file, so the second attempt is already a plain
  // request: two requests, one wait.
  const Case cases[] = {
      {"a 206 without Content-Range",
       Reply{.shared_body = shared, .cut_at = cut},
       shifted(std::nullopt),
       3,
       {400ms}},
      {"a 206 with a Content-Range that is no range",
       Reply{.shared_body = shared, .cut_at = cut},
       shifted("bytes */69206016"),
       3,
       {400ms}},
      {"a 206 with a Content-Range without an end",
       Reply{.shared_body = shared, .cut_at = cut},
       shifted("bytes 68157440"),
       3,
       {400ms}},
      {"a 206 with a Content-Range in another unit",
       Reply{.shared_body = shared, .cut_at = cut},
       shifted("items 68157440-69206015/69206016"),
       3,
       {400ms}},
      {"a large complete body of the wrong size",
       Reply{.shared_body = longer},
       shifted(std::nullopt),
       2,
       {400ms}},
  };
  HttpTestScope scope;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureServer server;
    auto served = std::make_shared<std::atomic<int>>(0);
    server.route("/big.bin", [&, served](const FixtureRequest& request) {
      return served->fetch_add(1) == 0 ? c.first : c.later(request);
    });
    TempDir dir;
    RecordedWaits waits;
    auto result = download_to(server.url("/big.bin"), dir / "big.bin", std::nullopt, body.size(), {}, nullptr,
                              waits.fn());
    ASSERT_TRUE(result) << result.error();
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), c.requests);
    EXPECT_FALSE(requests.back().header("Range"));
    EXPECT_EQ(waits.waits(), c.waits);
    EXPECT_TRUE(read_file(dir / "big.bin") == body);
    EXPECT_TRUE(part_files(dir.path()).empty());
  }
}

// A resumption whose file then fails its check drops the part file, and the
// next attempt starts from zero: those bytes are never resumed again.
TEST(DownloadTo, APartFileDroppedForAFailedCheckIsNeverResumed) {
  const auto shared = std::make_shared<const std::string>(make_body(66 * kMiB));
  const std::string& body = *shared;
  const uint64_t cut = 65 * kMiB;
  // The flipped bit lies ten bytes past the cut, in the part that the resumption appends. The kept
  // 65 MiB are good, yet the whole file has to go, since a failed digest does not say which bytes
  // are wrong.
  auto flipped = std::make_shared<std::string>(body);
  (*flipped)[cut + 10] ^= 1;
  // Four bytes too many at the end: the appended file has 69206020 bytes instead of 69206016.
  // Without a digest in that row, the size check is what must fail.
  const auto longer = std::make_shared<const std::string>(body + "tail");
  struct Case {
    const char* name;
    std::optional<Checksum> checksum;
    std::shared_ptr<const std::string> resumed_from;  // what the resumption appends from
  };
  const Case cases[] = {
      {"the digest fails", sha1_checksum(body), flipped},
      {"the size fails", std::nullopt, longer},
  };
  HttpTestScope scope;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureServer server;
    auto served = std::make_shared<std::atomic<int>>(0);
    server.route("/big.bin", [&, served](const FixtureRequest& request) {
      // First a cut body, then a resumption from the bad source, then honest answers. The last
      // branch would serve a range correctly too, so a wrongly repeated resumption shows up in the
      // Range check below rather than as a strange server error.
      switch (served->fetch_add(1)) {
        case 0:
          return Reply{.shared_body = shared, .cut_at = cut};
        case 1:
          return Reply::ranged(request, *c.resumed_from);
        default:
          return Reply::ranged(request, body);
      }
    });
    TempDir dir;
    auto result = download_to(server.url("/big.bin"), dir / "big.bin", c.checksum, body.size(), {}, nullptr,
                              RecordedWaits().fn());
    ASSERT_TRUE(result) << result.error();
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].range_start(), cut);
    EXPECT_FALSE(requests[2].header("Range"));
    EXPECT_TRUE(read_file(dir / "big.bin") == body);
    EXPECT_TRUE(part_files(dir.path()).empty());
  }
}

TEST(DownloadTo, ALargePartFileIsRemovedAfterTheLastFailedAttempt) {
  const auto shared = std::make_shared<const std::string>(make_body(66 * kMiB));
  HttpTestScope scope;
  FixtureServer server;
  // This reply ignores ranges: each attempt gets the whole body from the start and loses it at 65
  // MiB again. The part file is therefore rewritten to the same length every time, and the third
  // request still asks from 65 MiB.
  server.serve("/big.bin", Reply{.shared_body = shared, .cut_at = 65 * kMiB});
  TempDir dir;
  auto result = download_to(server.url("/big.bin"), dir / "big.bin", std::nullopt, shared->size(), {},
                            nullptr, RecordedWaits().fn());
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("обрыв загрузки"), std::string::npos) << result.error();
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].range_start(), 65 * kMiB);  // kept between the attempts
  EXPECT_TRUE(part_files(dir.path()).empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "big.bin"));
}

// Another download puts a good copy in place while this one's rename fails:
// the download succeeds and still takes its part file away.
TEST(DownloadTo, APartFileIsRemovedWhenItsRenameFailsOverAGoodTarget) {
  HttpTestScope scope;
  FixtureServer server;
  const std::string body = make_body(300000);
  // The answer waits after its first bytes until the swap is made.
  auto gate = server.make_gate();
  server.serve("/f.bin", Reply{.body = body, .pause_at = 1000, .resume = gate});
  TempDir dir;
  bool swapped = false;
  // The progress callback is where the swap is made, because at that moment the part file exists
  // and the server is still holding back the rest. The gate opens last, so the rename cannot come
  // before the good copy is in place.
  auto result = download_to(
      server.url("/f.bin"), dir / "f.bin", sha1_checksum(body), body.size(),
      [&](uint64_t, std::optional<uint64_t>) {
        // Progress is reported many times, but the swap must happen once: a second pass would
        // remove the folder and put another in its place.
        if (swapped) return;
        auto parts = part_files(dir.path());
        ASSERT_EQ(parts.size(), 1u);
        // A folder in the part file's place (the open file still takes the
        // bytes): renaming it onto a file fails.
        std::filesystem::remove(dir / utf8_path(parts[0]));
        std::filesystem::create_directory(dir / utf8_path(parts[0]));
        write_file(dir / "f.bin", body);
        swapped = true;
        gate->open();
      },
      nullptr, RecordedWaits().fn());
  ASSERT_TRUE(swapped);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(read_file(dir / "f.bin"), body);
  EXPECT_TRUE(part_files(dir.path()).empty());
}

// download_to always fetches, whatever is at the target already; a download
// that fails leaves a good file there as it was.
TEST(DownloadTo, AlwaysFetchesAndLeavesAGoodTargetAloneWhenItFails) {
  // The target already holds exactly these bytes, so reading it back cannot show whether a fetch
  // took place. The request count does: one for a success, three for a server that keeps failing.
  const std::string body = make_body(20000);
  struct Case {
    const char* name;
    Reply reply;
    bool ok;
  };
  const Case cases[] = {
      {"the server sends the file", Reply{.body = body}, true},
      {"the server fails", Reply::text(500, "down"), false},
  };
  HttpTestScope scope;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureServer server;
    server.serve("/f.bin", c.reply);
    TempDir dir;
    write_file(dir / "f.bin", body);
    auto result = download_to(server.url("/f.bin"), dir / "f.bin", sha1_checksum(body), body.size(), {},
                              nullptr, RecordedWaits().fn());
    EXPECT_EQ(static_cast<bool>(result), c.ok);
    EXPECT_EQ(server.count("/f.bin"), c.ok ? 1u : 3u);
    EXPECT_EQ(read_file(dir / "f.bin"), body);
    EXPECT_TRUE(part_files(dir.path()).empty());
  }
}

#ifndef _WIN32
// A write that fails (a disk that takes no more bytes: here a file size limit,
// the same refusal a full disk gives) fails the download as the disk's
// failure; the short part file never takes the target's name.
TEST(DownloadTo, AFailedWriteIsADiskFailureAndReplacesNothing) {
  const std::string body = make_body(300000);
  HttpTestScope scope;
  FixtureServer server;
  server.serve("/f.bin", Reply{.body = body});
  TempDir dir;
  write_file(dir / "f.bin", "the file before");
  // Declared outside the block so that the limit is lifted before the results are checked and
  // files are read. download_all is used because its failures carry a kind besides the text, and
  // the kind is what tells a disk problem from a network one.
  std::vector<DownloadResult> results;
  {
    // 100,000 bytes are fewer than the 300,000 of the body, so the write fails partway through. A
    // limit at or above the body size would let the download succeed.
    test::FileSizeLimit limit(100000);
    results = download_all({Download{.url = server.url("/f.bin"),
                                     .target = dir / "f.bin",
                                     .checksum = sha1_checksum(body),
                                     .size = body.size(),
                                     .keep_good_file = false}},
                           {.retry_wait = RecordedWaits().fn()});
  }
  ASSERT_EQ(results.size(), 1u);
  ASSERT_FALSE(results[0]);
  EXPECT_EQ(results[0].error().kind, FailureKind::Disk);
  EXPECT_EQ(results[0].error().text(), system_error_text(std::make_error_code(std::errc::file_too_large)));
  EXPECT_EQ(read_file(dir / "f.bin"), "the file before");
  EXPECT_TRUE(part_files(dir.path()).empty());
}
#endif

// Checked bytes that cannot take the target's name (a folder with files is
// in its place) are a failed download, never a success.
TEST(DownloadTo, ACommitThatFailsFailsTheDownload) {
  const std::string body = make_body(20000);
  HttpTestScope scope;
  FixtureServer server;
  server.serve("/f.bin", Reply{.body = body});
  TempDir dir;
  // Writing a file below f.bin makes f.bin a folder that is not empty, and a file cannot be
  // renamed over that. The error then begins with the path of the target, not with the URL,
  // because the transfer itself went well.
  write_file(dir / "f.bin" / "inside", "kept");
  auto result = download_to(server.url("/f.bin"), dir / "f.bin", sha1_checksum(body), body.size(), {},
                            nullptr, RecordedWaits().fn());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with(display_path(path_text(dir / "f.bin")) + ": ")) << result.error();
  EXPECT_EQ(server.count("/f.bin"), 1u) << "a failed commit is final";
  EXPECT_EQ(read_file(dir / "f.bin" / "inside"), "kept");
  EXPECT_TRUE(part_files(dir.path()).empty());
}

// A large part file kept for the next attempt goes when the cancel comes
// during the pause: nothing half-fetched is left to be trusted later.
TEST(DownloadTo, ACancelDuringTheRetryPauseRemovesAKeptPartFile) {
  const auto shared = std::make_shared<const std::string>(make_body(66 * kMiB));
  HttpTestScope scope;
  FixtureServer server;
  server.serve("/big.bin", Reply{.shared_body = shared, .cut_at = 65 * kMiB});
  TempDir dir;
  std::atomic<bool> cancel{false};
  std::vector<std::vector<std::string>> parts_in_pause;
  auto result = download_to(server.url("/big.bin"), dir / "big.bin", std::nullopt, shared->size(), {},
                            &cancel, [&](std::chrono::milliseconds) {
                              parts_in_pause.push_back(part_files(dir.path()));
                              cancel = true;
                              return std::chrono::milliseconds(0);
                            });
  ASSERT_FALSE(result);
  // Russian for "Installation cancelled". The cancel replaces the error of the cut transfer that
  // led to the pause.
  EXPECT_EQ(result.error(), "Установка отменена");
  ASSERT_EQ(parts_in_pause.size(), 1u);
  EXPECT_EQ(parts_in_pause[0].size(), 1u) << "kept for the next attempt";
  EXPECT_EQ(server.count("/big.bin"), 1u);
  EXPECT_TRUE(part_files(dir.path()).empty());
}

// When the rename fails, finish_download looks at the target: if it already passes the check, for
// instance because another download was quicker, the result is a success. Otherwise the error of
// the rename is reported with the target's path.
TEST(FinishDownload, AFailedRenameIsASuccessOnlyOverAGoodTarget) {
  const std::string body = "the expected bytes";
  struct Case {
    const char* name;
    std::optional<std::string> target;  // what the target holds; nothing for no file
    bool ok;
  };
  const Case cases[] = {
      {"a good target", body, true},
      {"a target of another size", "short", false},
      {"no target", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto target = dir / "f.bin";
    if (c.target) write_file(target, *c.target);
    // The part file is gone, so the rename fails.
    auto result = finish_download(dir / "f.bin.1-1.part", target, sha1_checksum(body), body.size());
    if (c.ok) {
      EXPECT_TRUE(result) << result.error();
      continue;
    }
    ASSERT_FALSE(result);
    // The system's own answer for a file that is not there.
    const auto missing = platform::FileHandle::open_read(dir / "f.bin.1-1.part");
    ASSERT_FALSE(missing);
    EXPECT_EQ(result.error(), display_path(path_text(target)) + ": " + system_error_text(missing.error()));
  }
  // The plain case after the table: the rename works, replaces the old file and leaves no part
  // file under its own name.
  TempDir dir;
  write_file(dir / "f.bin.part", body);
  write_file(dir / "f.bin", "old");
  ASSERT_TRUE(finish_download(dir / "f.bin.part", dir / "f.bin", sha1_checksum(body), body.size()));
  EXPECT_EQ(read_file(dir / "f.bin"), body);
  EXPECT_FALSE(std::filesystem::exists(dir / "f.bin.part"));
}

// Names have the form "f.jar.", process id, "-", a distinct piece, ".part". The process id
// separates processes, and the rest has to differ between calls within one process, also from
// several threads. Staying in the target's folder keeps the later rename on one file system.
TEST(PartPath, EveryCallGetsItsOwnNameBesideTheTarget) {
  const std::filesystem::path target = "/games/zelvik/f.jar";
  constexpr size_t kThreads = 4, kCalls = 500;
  // Sized before the threads start, and each thread appends to its own inner vector, so no lock is
  // needed.
  std::vector<std::vector<std::filesystem::path>> made(kThreads);
  {
    // The jthreads join when this block ends, so the vectors are complete before they are read
    // below.
    std::vector<std::jthread> threads;
    for (size_t t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (size_t i = 0; i < kCalls; ++i) made[t].push_back(part_path(target));
      });
    }
  }
  std::set<std::string> names;
  const std::string prefix = "f.jar." + std::to_string(::getpid()) + "-";
  for (const auto& paths : made) {
    for (const auto& path : paths) {
      EXPECT_EQ(path.parent_path(), target.parent_path());
      const std::string name = path.filename().string();
      EXPECT_TRUE(name.starts_with(prefix) && name.ends_with(".part")) << name;
      names.insert(name);
    }
  }
  EXPECT_EQ(names.size(), kThreads * kCalls);
}

// A file whose answers stop after 100,000 bytes until the gate opens.
struct HeldDownload : ::testing::Test {
  // Members are built in the order they are declared: the gate is made from the server, and the
  // constructor body needs both together with the body. Moving the gate above the server would use
  // a server that does not exist yet.
  HttpTestScope scope;
  FixtureServer server;
  const std::string body = make_body(300000);
  std::shared_ptr<test::Gate> gate = server.make_gate();
  TempDir dir;
  HeldDownload() { server.serve("/f.bin", Reply{.body = body, .pause_at = 100000, .resume = gate}); }
};

TEST_F(HeldDownload, TwoDownloadsOfOneTargetEndWithOneGoodFile) {
  Status results[2];
  auto fetch = [&](Status& result) {
    result = download_to(server.url("/f.bin"), dir / "f.bin", sha1_checksum(body), body.size());
  };
  std::thread first(fetch, std::ref(results[0]));
  std::thread second(fetch, std::ref(results[1]));
  // Both requests must have arrived before the gate opens, otherwise one download could finish
  // before the other starts and the overlap would not be tested. EXPECT rather than ASSERT:
  // returning early would destroy threads that are still joinable, which ends the program.
  EXPECT_TRUE(server.wait_for_count("/f.bin", 2));
  gate->open();
  first.join();
  second.join();
  EXPECT_TRUE(results[0]) << results[0].error();
  EXPECT_TRUE(results[1]) << results[1].error();
  EXPECT_EQ(read_file(dir / "f.bin"), body);
  EXPECT_TRUE(part_files(dir.path()).empty());
}

// The gate stays shut for the whole test, so the cancel alone can end this transfer. The flag is
// raised by the download's own progress report once the first 100,000 bytes are in.
TEST_F(HeldDownload, ACancelStopsTheDownloadAndRemovesItsPartFile) {
  std::atomic<bool> cancel{false};
  auto result = download_to(
      server.url("/f.bin"), dir / "f.bin", std::nullopt, body.size(),
      [&](uint64_t received, std::optional<uint64_t>) {
        if (received >= 100000) cancel = true;
      },
      &cancel);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Установка отменена");
  EXPECT_EQ(server.count("/f.bin"), 1u);  // no retry after a cancel
  EXPECT_TRUE(part_files(dir.path()).empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "f.bin"));

  // A flag raised before the start sends nothing.
  result = download_file(server.url("/f.bin"), dir / "f.bin", std::nullopt, std::nullopt, &cancel);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Установка отменена");
  EXPECT_EQ(server.count("/f.bin"), 1u);
}

TEST(DownloadTo, ACancelEndsAStalledTransfer) {
  HttpTestScope scope;
  FixtureServer server;
  auto gate = server.make_gate();
  server.serve("/f.bin", Reply{.body = make_body(1000), .pause_at = 10, .resume = gate});
  TempDir dir;
  std::atomic<bool> cancel{false};
  // Raised from another thread, once the request has arrived. The server sends at most ten bytes
  // and then nothing, so the download cannot count on a further progress report to notice the
  // flag; it has to be seen while the transfer is waiting.
  std::thread raiser([&] {
    server.wait_for_count("/f.bin", 1);
    cancel = true;
  });
  auto result = download_to(server.url("/f.bin"), dir / "f.bin", std::nullopt, std::nullopt, {}, &cancel);
  raiser.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Установка отменена");
  EXPECT_TRUE(part_files(dir.path()).empty());
}

TEST(DownloadAll, ACancelRaisedBeforeTheStartSendsNothing) {
  HttpTestScope scope;
  FixtureServer server;
  server.serve_file("/f.bin", "x");
  TempDir dir;
  std::atomic<bool> cancel{true};
  auto to = download_to(server.url("/f.bin"), dir / "f.bin", std::nullopt, std::nullopt, {}, &cancel);
  ASSERT_FALSE(to);
  EXPECT_EQ(to.error(), "Установка отменена");
  std::vector<Download> downloads;
  int placings = 0;
  for (int i = 0; i < 3; ++i) {
    downloads.push_back({.url = server.url("/f.bin"),
                         .target = dir / utf8_path(std::to_string(i)),
                         .keep_good_file = i != 0,
                         .place = [&placings] {
                           ++placings;
                           return false;
                         }});
  }
  for (const auto& result : download_all(std::move(downloads), {.concurrency = 2, .cancel = &cancel})) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "Установка отменена");
  }
  EXPECT_EQ(server.count("/f.bin"), 0u);
  EXPECT_EQ(placings, 0);  // not even the targets are looked at
  EXPECT_TRUE(part_files(dir.path()).empty());
}

// The flag raised after the set has begun but before its first transfer (here
// while the targets are looked at): the set still ends without a request.
TEST(DownloadAll, ACancelRaisedBeforeTheFirstTransferSendsNothing) {
  HttpTestScope scope;
  FixtureServer server;
  server.serve_file("/f.bin", "x");
  TempDir dir;
  std::atomic<bool> cancel{false};
  std::vector<Download> downloads;
  for (int i = 0; i < 3; ++i) {
    downloads.push_back(
        {.url = server.url("/f.bin"), .target = dir / utf8_path(std::to_string(i)), .place = [&cancel] {
           cancel = true;
           return false;
         }});
  }
  for (const auto& result : download_all(std::move(downloads), {.concurrency = 2, .cancel = &cancel})) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "Установка отменена");
  }
  EXPECT_EQ(server.count("/f.bin"), 0u);
  EXPECT_TRUE(part_files(dir.path()).empty());
}

// The pause before the next attempt would last an hour; the cancel raised as
// it begins ends it at once.
TEST(DownloadAll, ACancelDuringTheRetryPauseEndsThePause) {
  HttpTestScope scope;
  FixtureServer server;
  server.serve("/f.bin", Reply::text(503, "x"));
  TempDir dir;
  std::atomic<bool> cancel{false};
  int pauses = 0;
  auto result = download_one({.url = server.url("/f.bin"), .target = dir / "f.bin", .keep_good_file = false},
                             {.cancel = &cancel, .retry_wait = [&](std::chrono::milliseconds) {
                                ++pauses;
                                cancel = true;
                                return std::chrono::milliseconds(std::chrono::hours(1));
                              }});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Установка отменена");
  EXPECT_EQ(pauses, 1);
  EXPECT_EQ(server.count("/f.bin"), 1u);
  EXPECT_TRUE(part_files(dir.path()).empty());
}

TEST(DownloadAll, RunsABoundedNumberAtOnceAndReportsEachFile) {
  HttpTestScope scope;
  FixtureServer server;
  constexpr size_t kFiles = 10, kAtOnce = 3;
  std::mutex mutex;
  std::condition_variable changed;
  // Requests under way: arrived, and their answer's last piece not yet sent.
  size_t arrived = 0, answered = 0, finished = 0, most_at_once = 0;
  auto gate = server.make_gate();
  for (size_t i = 0; i < kFiles; ++i) {
    std::string body = make_body(1000 + i);
    server.route("/f" + std::to_string(i), [&, body](const FixtureRequest&) {
      std::lock_guard lock(mutex);
      ++arrived;
      // arrived - answered is the number of requests in flight, this one included. It is updated
      // under the lock together with arrived, so the peak is exact.
      most_at_once = std::max(most_at_once, arrived - answered);
      changed.notify_all();
      // Each answer stops after one byte until the gate opens, which keeps the early transfers
      // open side by side. The request is counted as answered before its last piece goes out: once
      // the client has that piece it may send the next request, and counting later could show four
      // at once where there were three.
      return Reply{.body = body, .pause_at = 1, .resume = gate, .before_last_piece = [&] {
                     std::lock_guard lock(mutex);
                     ++answered;
                   }};
    });
  }
  TempDir dir;
  std::vector<Download> downloads;
  // Sized beforehand, with one element for each callback, so the reports need no lock among
  // themselves.
  std::vector<uint64_t> last_report(kFiles);
  for (size_t i = 0; i < kFiles; ++i) {
    std::string body = make_body(1000 + i);
    downloads.push_back({.url = server.url("/f" + std::to_string(i)),
                         .target = dir / utf8_path("f" + std::to_string(i)),
                         .checksum = sha1_checksum(body),
                         .size = body.size(),
                         .progress = [&, i](uint64_t received, auto) { last_report[i] = received; }});
  }
  std::thread opener([&] {
    std::unique_lock lock(mutex);
    // Waits for three requests to be in flight before any may finish. This is the lower bound of
    // the test: a set that ran fewer at once would never open the gate, while the check of the
    // peak below is the upper bound.
    changed.wait(lock, [&] { return arrived >= kAtOnce; });
    gate->open();
  });
  std::vector<size_t> order;
  auto results =
      download_all(std::move(downloads), {.concurrency = kAtOnce}, [&](size_t index, const Status& result) {
        EXPECT_TRUE(result) << index;
        std::lock_guard lock(mutex);
        ++finished;
        order.push_back(index);
      });
  opener.join();
  ASSERT_EQ(results.size(), kFiles);
  EXPECT_LE(most_at_once, kAtOnce);
  // Counts the completion callbacks, one for each file. Their order is left open, since downloads
  // that overlap may end in any order.
  EXPECT_EQ(order.size(), kFiles);
  for (size_t i = 0; i < kFiles; ++i) {
    EXPECT_TRUE(results[i]) << i;
    EXPECT_EQ(read_file(dir / utf8_path("f" + std::to_string(i))), make_body(1000 + i));
    EXPECT_EQ(last_report[i], 1000 + i);
  }
}

// A download whose answer has ended frees its place: the next request goes
// while the last bytes, the digest and the rename of the first file are still
// file work (held here until the second request arrives, or 10 s).
TEST(DownloadAll, TheNextRequestGoesWhileTheLastFileIsFinished) {
  HttpTestScope scope;
  FixtureServer server;
  const std::string first = make_body(1000), second = make_body(2000);
  std::mutex mutex;
  std::condition_variable changed;
  bool first_asked = false, second_prepared = false, second_asked = false;
  auto note = [&](bool& flag) {
    std::lock_guard lock(mutex);
    flag = true;
    changed.notify_all();
  };
  server.route("/first", [&](const FixtureRequest&) {
    note(first_asked);
    // The first body goes once the second download is prepared, so the first
    // file's work (written, checked, renamed) all comes after that.
    std::unique_lock lock(mutex);
    // wait_for releases the mutex while it waits, so the place callback of the second download can
    // take it to set its flag. With one transfer allowed, this also needs the second download to
    // be prepared while the first is still under way.
    changed.wait_for(lock, 10s, [&] { return second_prepared; });
    return Reply{.body = first};
  });
  server.route("/second", [&](const FixtureRequest&) {
    note(second_asked);
    return Reply{.body = second};
  });
  TempDir dir;
  bool asked_while_held = false;
  std::mutex workers_mutex;
  std::vector<std::jthread> workers;
  // Every piece of file work gets its own thread, so holding one piece blocks neither the network
  // nor the other work. The vector has a lock of its own because pieces may be posted from more
  // than one thread.
  auto file_work = [&](std::function<void()> work) {
    std::lock_guard hold(workers_mutex);
    workers.emplace_back([&, work = std::move(work)] {
      {
        std::unique_lock lock(mutex);
        // Work while the first file is not yet in place (the second's own
        // work comes after that unless the second was asked early): the
        // second request must come while it is held.
        if (first_asked && second_prepared && !std::filesystem::exists(dir / "first")) {
          // The wait stands on the left of || so that it always runs; the other way round, a value
          // already true would skip it. Once true, the result stays true even if a later piece
          // times out.
          asked_while_held = changed.wait_for(lock, 10s, [&] { return second_asked; }) || asked_while_held;
        }
      }
      work();
    });
  };
  std::vector<Download> downloads;
  downloads.push_back(
      {.url = server.url("/first"), .target = dir / "first", .checksum = sha1_checksum(first)});
  downloads.push_back({.url = server.url("/second"),
                       .target = dir / "second",
                       .checksum = sha1_checksum(second),
                       .place = [&] {
                         note(second_prepared);
                         return false;
                       }});
  auto results = download_all(std::move(downloads), {.concurrency = 1, .file_work = file_work});
  // Destroying a jthread joins it, so all work has ended before the flag and the files are read.
  workers.clear();
  EXPECT_TRUE(asked_while_held);
  for (const auto& result : results) EXPECT_TRUE(result) << result.error().text();
  EXPECT_EQ(read_file(dir / "first"), first);
  EXPECT_EQ(read_file(dir / "second"), second);
}

// A download that has nothing to check or make before its request (its
// folder made by the caller, no present file to keep) asks at once, with no
// piece of file work, and so no hand-over to another thread, before it.
TEST(DownloadAll, ADownloadWithNothingToPrepareAsksWithoutFileWorkFirst) {
  HttpTestScope scope;
  FixtureServer server;
  const std::string body = make_body(5000);
  std::atomic<size_t> posted = 0;
  std::atomic<size_t> posted_when_asked = 0;
  server.route("/f", [&](const FixtureRequest&) {
    posted_when_asked = posted.load();
    return Reply{.body = body};
  });
  struct Case {
    const char* name;
    bool folder_made;
    bool keep_good_file;
    size_t work_before;
  };
  // The folder exists on disk in every row; folder_made is what the caller claims. Without that
  // claim one piece of work is posted before the request even though nothing is missing. Checking
  // a present file costs one piece as well.
  const Case cases[] = {
      {"folder made, nothing kept", true, false, 0},
      {"folder to make", false, false, 1},
      {"a present file to check", true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::filesystem::create_directories(dir / "sub");
    // These bytes do not match the digest, so the row that checks the present file still goes on
    // to make its request.
    write_file(dir / "sub" / "f", "old");
    posted = 0;
    std::vector<Download> downloads;
    downloads.push_back({.url = server.url("/f"),
                         .target = dir / "sub" / "f",
                         .checksum = sha1_checksum(body),
                         .keep_good_file = c.keep_good_file,
                         .folder_made = c.folder_made});
    auto results = download_all(std::move(downloads), {.file_work = [&](std::function<void()> work) {
                                  // Counted before the work is handed on to the ordinary queue, so
                                  // a piece that leads to the request is already in the count when
                                  // the request arrives.
                                  ++posted;
                                  post_file_work(std::move(work));
                                }});
    ASSERT_TRUE(results[0]) << results[0].error().text();
    EXPECT_EQ(posted_when_asked.load(), c.work_before);
    EXPECT_EQ(read_file(dir / "sub" / "f"), body);
    EXPECT_TRUE(part_files(dir / "sub").empty());
  }
}

// All file work on one thread that falls behind the network: the transfers
// are held and resumed many times, and every byte still arrives in order.
TEST(DownloadAll, FilesArriveWholeWhenTheFileWorkFallsBehind) {
  HttpTestScope scope;
  FixtureServer server({.ca = nullptr, .host_names = {}, .requests_per_connection = 1});
  constexpr size_t kFiles = 4;
  std::vector<std::string> bodies;
  for (size_t i = 0; i < kFiles; ++i) {
    // The sizes differ by one byte each, so contents that ended up under another file's name would
    // fail the size check.
    bodies.push_back(make_body(12 * kMiB + i));
    server.serve("/f" + std::to_string(i), Reply{.body = bodies.back(), .piece_size = 1024 * 1024});
  }
  std::mutex mutex;
  std::condition_variable posted;
  std::vector<std::function<void()>> work;
  bool stop = false;
  std::thread worker([&] {
    std::unique_lock lock(mutex);
    for (;;) {
      posted.wait(lock, [&] { return stop || !work.empty(); });
      // The wait ends for work or for stop, so an empty queue here means stop. Work still queued
      // when stop is set is run first.
      if (work.empty()) return;
      auto next = std::move(work.front());
      work.erase(work.begin());
      // Released while the piece runs, so that more work can be posted meanwhile. Taking from the
      // front on a single thread keeps the pieces in the order they were posted, which the order
      // of the bytes in each file depends on.
      lock.unlock();
      next();
      lock.lock();
    }
  });
  TempDir dir;
  std::vector<Download> downloads;
  for (size_t i = 0; i < kFiles; ++i) {
    downloads.push_back({.url = server.url("/f" + std::to_string(i)),
                         .target = dir / utf8_path("f" + std::to_string(i)),
                         .checksum = Checksum{ChecksumKind::Sha512, test::sha512_of(bodies[i])},
                         .size = bodies[i].size()});
  }
  auto results = download_all(std::move(downloads), {.concurrency = kFiles, .file_work = [&](auto next) {
                                                       std::lock_guard lock(mutex);
                                                       work.push_back(std::move(next));
                                                       posted.notify_one();
                                                     }});
  {
    // Set under the lock: otherwise the change could fall between the worker's look at the
    // condition and its going to sleep, and the single notification would be lost.
    std::lock_guard lock(mutex);
    stop = true;
  }
  posted.notify_one();
  worker.join();
  for (size_t i = 0; i < kFiles; ++i) {
    EXPECT_TRUE(results[i]) << results[i].error().text();
    EXPECT_TRUE(read_file(dir / utf8_path("f" + std::to_string(i))) == bodies[i]) << i;
  }
  EXPECT_TRUE(part_files(dir.path()).empty());
}

}  // namespace
}  // namespace zelvik

// Large files fetched in byte ranges on several connections, transfers
// asked again when their connection stops moving, the order in which a set's
// files start, and the connections a set opens to servers that limit them.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/utf8_path.hpp"
#include "engine/core/download/download.hpp"
#include "engine/core/download/download_set.hpp"
#include "support/files/temp_dir.hpp"
#include "support/servers/download_helpers.hpp"
#include "support/servers/fixture_server.hpp"

namespace zelvik {
namespace {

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

constexpr uint64_t kMiB = 1024 * 1024;

struct ByteRange {
  uint64_t first = 0;
  uint64_t last = 0;
};

constexpr uint64_t kToTheEnd = std::numeric_limits<uint64_t>::max();

// "bytes=A-B" of a request, or "bytes=A-" (to kToTheEnd); nothing without one.
std::optional<ByteRange> asked_range(const FixtureRequest& request) {
  const auto range = request.header("Range");
  if (!range || !range->starts_with("bytes=")) return std::nullopt;
  ByteRange asked;
  const char* at = range->data() + 6;
  const char* end = range->data() + range->size();
  auto [dash, error] = std::from_chars(at, end, asked.first);
  if (error != std::errc() || dash == end || *dash != '-') return std::nullopt;
  if (dash + 1 == end) {
    asked.last = kToTheEnd;
    return asked;
  }
  if (std::from_chars(dash + 1, end, asked.last).ec != std::errc()) return std::nullopt;
  return asked;
}

// A file server that offers byte ranges as a CDN does: the whole file with
// "Accept-Ranges: bytes", a range as 206 with its Content-Range.
Reply answer_ranges(const FixtureRequest& request, const std::string& body) {
  const auto asked = asked_range(request);
  if (!asked) return Reply{.headers = {{"Accept-Ranges", "bytes"}}, .body = body};
  const uint64_t last = std::min<uint64_t>(asked->last, body.size() - 1);
  return Reply{.status = 206,
               .headers = {{"Accept-Ranges", "bytes"},
                           {"Content-Range", fmt::format("bytes {}-{}/{}", asked->first, last, body.size())}},
               .body = body.substr(asked->first, last - asked->first + 1)};
}

std::vector<ByteRange> ranges_asked(const std::vector<FixtureRequest>& requests) {
  std::vector<ByteRange> ranges;
  for (const auto& request : requests) {
    if (auto asked = asked_range(request)) ranges.push_back(*asked);
  }
  std::ranges::sort(ranges, {}, &ByteRange::first);
  return ranges;
}

Status fetch(const FixtureServer& server, const TempDir& dir, const std::string& body, RecordedWaits& waits) {
  return download_to(server.url("/big.bin"), dir / "big.bin", sha1_checksum(body), body.size(), {}, nullptr,
                     waits.fn());
}

TEST(DownloadRanges, ALargeFileComesInRangesOnSeveralConnectionsAndIsCheckedWhole) {
  const std::string body = make_body(9 * kMiB + 123);
  HttpTestScope scope;
  FixtureServer server;
  server.route("/big.bin", [&](const FixtureRequest& request) { return answer_ranges(request, body); });
  TempDir dir;
  RecordedWaits waits;
  ASSERT_TRUE(fetch(server, dir, body, waits));
  EXPECT_TRUE(read_file(dir / "big.bin") == body);
  EXPECT_TRUE(part_files(dir.path()).empty());
  EXPECT_TRUE(waits.waits().empty());

  const auto requests = server.requests();
  ASSERT_GE(requests.size(), 3u);
  // The first asks for the first range, the others for the rest, end to end,
  // without overlapping: no byte comes twice.
  ASSERT_TRUE(asked_range(requests.front()));
  EXPECT_EQ(asked_range(requests.front())->first, 0u);
  const auto ranges = ranges_asked(requests);
  ASSERT_EQ(ranges.size(), requests.size());
  EXPECT_EQ(ranges.front().first, 0u);
  for (size_t i = 1; i < ranges.size(); ++i) EXPECT_EQ(ranges[i].first, ranges[i - 1].last + 1);
  EXPECT_EQ(ranges.back().last, body.size() - 1);
  std::set<uint16_t> connections;
  for (const auto& request : requests) connections.insert(request.remote_port);
  EXPECT_GT(connections.size(), 1u) << "the ranges came on one connection";
}

TEST(DownloadRanges, AServerThatDoesNotAnswerRangesAsAskedGivesTheFileInOneStream) {
  const std::string body = make_body(6 * kMiB);
  struct Case {
    const char* name;
    std::function<Reply(const FixtureRequest&)> answer;
    // The whole file came in the answer to the first range's request;
    // otherwise the last request asked for the whole file again.
    bool whole_at_once = false;
  };
  const Case cases[] = {
      {"no Accept-Ranges", [&](const FixtureRequest&) { return Reply{.body = body}; }, true},
      {"a whole answer to a range",
       [&](const FixtureRequest&) {
         return Reply{.headers = {{"Accept-Ranges", "bytes"}}, .body = body};
       },
       true},
      {"a Content-Range other than asked",
       [&](const FixtureRequest& request) {
         Reply reply = answer_ranges(request, body);
         if (auto asked = asked_range(request)) {
           // The bytes one further on, and said so.
           reply.headers[1].second =
               fmt::format("bytes {}-{}/{}", asked->first + 1, asked->last + 1, body.size());
           reply.body = body.substr(asked->first + 1, asked->last - asked->first + 1);
         }
         return reply;
       }},
      {"a range shorter than asked",
       [&](const FixtureRequest& request) {
         Reply reply = answer_ranges(request, body);
         if (asked_range(request)) {
           reply.headers[1].second = fmt::format("bytes 0-99/{}", body.size());
           reply.body = body.substr(0, 100);
         }
         return reply;
       }},
  };
  HttpTestScope scope;
  for (const Case& c : cases) {
    FixtureServer server;
    server.route("/big.bin", c.answer);
    TempDir dir;
    RecordedWaits waits;
    auto fetched = fetch(server, dir, body, waits);
    ASSERT_TRUE(fetched) << c.name << ": " << fetched.error();
    EXPECT_TRUE(read_file(dir / "big.bin") == body) << c.name;
    EXPECT_TRUE(part_files(dir.path()).empty()) << c.name;
    EXPECT_TRUE(waits.waits().empty()) << c.name;
    if (c.whole_at_once) {
      EXPECT_EQ(server.requests().size(), 1u) << c.name;
    } else {
      EXPECT_FALSE(server.requests().back().header("Range")) << c.name;
    }
  }
}

// A range after the first that the server answers wrongly each time it is
// asked: bytes one further on with a Content-Range that says so, or 100
// bytes short of the Content-Range it gives. Whether the file has a digest
// or only its size to be checked by, the download ends in the whole file
// or in a clear failure with nothing at the target: never a wrong file in
// place.
TEST(DownloadRanges, ALaterRangeAnsweredWronglyNeverPutsAWrongFileInPlace) {
  const std::string body = make_body(6 * kMiB);
  struct Case {
    const char* name;
    std::function<void(Reply&, const ByteRange&)> spoil;
  };
  const Case cases[] = {
      {"shifted by one byte, and said so",
       [&](Reply& reply, const ByteRange& asked) {
         reply.headers[1].second =
             fmt::format("bytes {}-{}/{}", asked.first + 1, asked.last + 1, body.size());
         reply.body = body.substr(asked.first + 1, asked.last - asked.first + 1);
       }},
      {"100 bytes short of its Content-Range",
       [](Reply& reply, const ByteRange&) { reply.body.resize(reply.body.size() - 100); }},
  };
  HttpTestScope scope;
  for (const bool digest : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << (digest ? ", with a digest" : ", with its size alone"));
      FixtureServer server;
      // Neither the first range nor the last: one whose wrong bytes land
      // inside the file, which its size alone cannot tell.
      server.route("/big.bin", [&](const FixtureRequest& request) {
        Reply reply = answer_ranges(request, body);
        const auto asked = asked_range(request);
        if (asked && asked->first > 0 && asked->last + 1 < body.size()) c.spoil(reply, *asked);
        return reply;
      });
      TempDir dir;
      RecordedWaits waits;
      auto fetched = download_to(server.url("/big.bin"), dir / "big.bin",
                                 digest ? sha1_checksum(body) : std::optional<Checksum>(), body.size(), {},
                                 nullptr, waits.fn());
      EXPECT_TRUE(part_files(dir.path()).empty());
      if (fetched) {
        EXPECT_TRUE(read_file(dir / "big.bin") == body) << "a wrong file in place";
      } else {
        EXPECT_FALSE(fetched.error().empty());
        EXPECT_FALSE(std::filesystem::exists(dir / "big.bin"));
      }
    }
  }
}

TEST(DownloadRanges, ARangeCutMidwayEndsInAVerifiedFileOrAClearFailure) {
  const std::string body = make_body(8 * kMiB);
  std::string damaged = body;
  damaged[5 * kMiB] ^= 1;
  struct Case {
    const char* name;
    // The reply to a range: cut once, or damaged every time.
    bool cut_once;
    bool succeeds;
  };
  const Case cases[] = {{"a range cut once", true, true}, {"a damaged range", false, false}};
  HttpTestScope scope;
  for (const Case& c : cases) {
    FixtureServer server;
    std::mutex mutex;
    bool cut = false;
    server.route("/big.bin", [&](const FixtureRequest& request) {
      if (!c.cut_once) return answer_ranges(request, asked_range(request) ? damaged : body);
      Reply reply = answer_ranges(request, body);
      std::lock_guard lock(mutex);
      // A range after the first, which came on the download's own request.
      if (const auto asked = asked_range(request); asked && asked->first > 0 && !std::exchange(cut, true)) {
        reply.cut_at = reply.body.size() / 2;
      }
      return reply;
    });
    TempDir dir;
    RecordedWaits waits;
    auto fetched = fetch(server, dir, body, waits);
    EXPECT_TRUE(part_files(dir.path()).empty()) << c.name;
    if (c.succeeds) {
      ASSERT_TRUE(fetched) << c.name << ": " << fetched.error();
      EXPECT_TRUE(read_file(dir / "big.bin") == body) << c.name;
      EXPECT_EQ(waits.waits().size(), 1u) << c.name;
      // The cut range alone is asked again, for what it lacks: every other
      // range once, the part file kept with what came.
      const auto requests = server.requests();
      const auto cut_request = std::ranges::find_if(requests, [](const FixtureRequest& request) {
        const auto asked = asked_range(request);
        return asked && asked->first > 0;
      });
      ASSERT_NE(cut_request, requests.end());
      const ByteRange was = *asked_range(*cut_request);
      const uint64_t half = (was.last - was.first + 1) / 2;
      std::vector<ByteRange> again;
      for (const auto& asked : ranges_asked(requests)) {
        if (asked.first > was.first && asked.first <= was.last) again.push_back(asked);
      }
      ASSERT_EQ(again.size(), 1u) << c.name;
      EXPECT_EQ(again[0].first, was.first + half) << c.name;
      EXPECT_EQ(again[0].last, was.last) << c.name;
      EXPECT_EQ(requests.size(), ranges_asked(requests).size()) << c.name;
      EXPECT_EQ(requests.size(), 8u + 1) << c.name << ": another range than the cut one was asked again";
    } else {
      ASSERT_FALSE(fetched) << c.name;
      EXPECT_NE(fetched.error().find("контрольная сумма не сошлась"), std::string::npos) << fetched.error();
      EXPECT_FALSE(std::filesystem::exists(dir / "big.bin")) << c.name;
      EXPECT_EQ(waits.waits().size(), static_cast<size_t>(kDownloadAttempts - 1)) << c.name;
    }
  }
}

TEST(DownloadStalls, AStalledTransferIsAskedAgainOnAnotherConnectionForWhatItLacks) {
  constexpr uint64_t kStallAt = 64 * 1024;
  // The first request for a range after the first one.
  const auto second_range = [](const FixtureRequest& request, size_t, bool before) {
    auto asked = asked_range(request);
    return asked && asked->first > 0 && !before;
  };
  struct Case {
    const char* name;
    uint64_t size;
    // Which requests the server stops answering after their first kStallAt
    // bytes (a connection that stopped moving), given the request, its number
    // and whether one stalled before; it answers the others in full.
    std::function<bool(const FixtureRequest&, size_t nth, bool before)> stalls;
    // True for the request that asks again for what the first stalled one
    // lacks (nothing: one without a range).
    std::function<bool(const std::optional<ByteRange>& stalled, const std::optional<ByteRange>& asked)> again;
    size_t requests;  // exactly this many, or 0: not counted
  };
  const Case cases[] = {
      // Asked again from the byte it stopped at.
      {"a range", 4 * kMiB + 5, second_range,
       [](const auto& stalled, const auto& asked) {
         return asked && asked->first == stalled->first + kStallAt;
       },
       0},
      // A small file in one stream too: its bytes so far stay in the part
      // file, and the request goes on from the byte it stopped at.
      {"a small file", 200 * 1024, [](const FixtureRequest&, size_t nth, bool) { return nth == 1; },
       [](const auto&, const auto& asked) {
         return asked && asked->first == kStallAt && asked->last == kToTheEnd;
       },
       2},
      // Its restarts used up, the last request is waited for as any other:
      // the server answers it in full once it has come.
      {"a file that stalls on every request", 200 * 1024,
       [](const FixtureRequest&, size_t, bool) { return true; },
       [](const auto&, const auto& asked) { return asked && asked->first == kStallAt; }, 1 + kStallRestarts},
  };
  HttpTestScope scope;
  for (const Case& c : cases) {
    const std::string body = make_body(c.size);
    FixtureServer server;
    auto gate = server.make_gate();
    std::mutex mutex;
    size_t nth = 0;
    std::optional<FixtureRequest> stalled;
    server.route("/f.bin", [&](const FixtureRequest& request) {
      Reply reply = answer_ranges(request, body);
      std::lock_guard lock(mutex);
      ++nth;
      if (c.stalls(request, nth, stalled.has_value())) {
        reply.pause_at = kStallAt;
        reply.resume = gate;
        if (!stalled) stalled = request;
      }
      if (c.requests > 0 && nth == c.requests) gate->open();
      return reply;
    });
    TempDir dir;
    RecordedWaits waits;
    Status fetched = download_one({.url = server.url("/f.bin"),
                                   .target = dir / "f.bin",
                                   .checksum = sha1_checksum(body),
                                   .size = body.size(),
                                   .keep_good_file = false},
                                  {.retry_wait = waits.fn(), .stall_after = std::chrono::milliseconds(200)});
    ASSERT_TRUE(fetched) << c.name << ": " << fetched.error();
    EXPECT_TRUE(read_file(dir / "f.bin") == body) << c.name;
    EXPECT_TRUE(part_files(dir.path()).empty()) << c.name;
    // A stall is no failed attempt.
    EXPECT_TRUE(waits.waits().empty()) << c.name;

    const auto requests = server.requests();
    ASSERT_TRUE(stalled) << c.name;
    if (c.requests > 0) {
      EXPECT_EQ(requests.size(), c.requests) << c.name;
    }
    const auto asked_again = std::ranges::find_if(requests, [&](const FixtureRequest& request) {
      return request.remote_port != stalled->remote_port &&
             c.again(asked_range(*stalled), asked_range(request));
    });
    EXPECT_NE(asked_again, requests.end()) << c.name << ": nothing asked again on another connection";
  }
}

// Once a set has nothing left to start and its line has room, the places its
// ended requests gave up go to the transfer slowest to end, on a new
// connection: a range gives the end of what it lacks to a range of its own,
// a small file is asked again from its start, and so is one whose answer has
// not begun. The server hinders only the first request for the slow part;
// the others it answers at once.
TEST(DownloadEnds, TheSlowestTransferIsAskedAgainOnANewConnectionOnceTheLineHasRoom) {
  struct Case {
    const char* name;
    uint64_t size;  // of the slow file; the set's three others are small
    // True for the request the server hinders.
    std::function<bool(const FixtureRequest&)> hindered;
    bool answers = true;  // the hindered answer comes slowly; else not at all
    // True for the request that asks again for the hindered one's bytes.
    std::function<bool(const std::optional<ByteRange>& hindered, const std::optional<ByteRange>& asked)>
        again;
  };
  const Case cases[] = {
      {"a range gives the end of what it lacks", 4 * kMiB + 5,
       [](const FixtureRequest& request) {
         auto asked = asked_range(request);
         return asked && asked->first > 0;
       },
       true,
       [](const auto& hindered, const auto& asked) {
         return asked && asked->last == hindered->last && asked->first > hindered->first;
       }},
      {"a small file goes on from the bytes it has", 200 * 1024, [](const FixtureRequest&) { return true; },
       true,
       [](const auto&, const auto& asked) { return asked && asked->first > 0 && asked->last == kToTheEnd; }},
      {"a small file whose answer does not begin", 200 * 1024, [](const FixtureRequest&) { return true; },
       false, [](const auto&, const auto& asked) { return !asked; }},
  };
  HttpTestScope scope;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = make_body(c.size);
    const std::string other = make_body(300 * 1024);
    FixtureServer server;
    std::mutex mutex;
    std::condition_variable let_go;
    bool done = false;
    std::optional<FixtureRequest> hindered;
    server.route("/slow.bin", [&](const FixtureRequest& request) {
      Reply reply = answer_ranges(request, body);
      std::unique_lock lock(mutex);
      if (hindered || !c.hindered(request)) return reply;
      hindered = request;
      if (c.answers) {
        reply.bytes_per_second = 32 * 1024;
        reply.piece_size = 4 * 1024;
        return reply;
      }
      // Held until the set ends (or long past when it should have asked again).
      let_go.wait_for(lock, std::chrono::seconds(20), [&] { return done; });
      return reply;
    });
    server.fallback([&](const FixtureRequest& request) { return answer_ranges(request, other); });
    TempDir dir;
    std::vector<Download> downloads;
    downloads.push_back({.url = server.url("/slow.bin"),
                         .target = dir / "slow.bin",
                         .checksum = sha1_checksum(body),
                         .size = body.size(),
                         .keep_good_file = false});
    for (int i = 0; i < 3; ++i) {
      downloads.push_back({.url = server.url(fmt::format("/other{}.bin", i)),
                           .target = dir / utf8_path(fmt::format("other{}.bin", i)),
                           .checksum = sha1_checksum(other),
                           .size = other.size(),
                           .keep_good_file = false});
    }
    // The stall rule is not what asks again here.
    auto results =
        download_all(std::move(downloads), {.concurrency = 4, .stall_after = std::chrono::hours(1)});
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    let_go.notify_all();
    for (const auto& result : results) ASSERT_TRUE(result) << result.error().text();
    EXPECT_TRUE(read_file(dir / "slow.bin") == body);
    EXPECT_TRUE(part_files(dir.path()).empty());

    const auto requests = server.requests();
    ASSERT_TRUE(hindered);
    const auto asked_again = std::ranges::find_if(requests, [&](const FixtureRequest& request) {
      return request.path == "/slow.bin" && request.remote_port != hindered->remote_port &&
             c.again(asked_range(*hindered), asked_range(request));
    });
    EXPECT_NE(asked_again, requests.end()) << "nothing asked again on another connection";
  }
}

// The sets of an installation run at once. While another set still has
// work to start, a set with nothing left to start keeps its slow range as it
// is, though the line has room: the other set's files will fill the line
// again, and a range cut short loses what the server has already sent past
// its new end. Once the other set has ended, the range gives the end of what
// it lacks to a range of its own. The other set's first file is held by the
// server, its second waiting for the first's place, until the slow range has
// brought a few seconds of its bytes at its pace.
TEST(DownloadEnds, ASetAsksItsSlowestTransferAgainOnlyOnceNoOtherSetHasWorkToStart) {
  HttpTestScope scope;
  const std::string body = make_body(4 * kMiB + 5);
  const std::string other = make_body(300 * 1024);
  FixtureServer server;
  std::mutex mutex;
  std::optional<FixtureRequest> hindered;
  server.route("/slow.bin", [&](const FixtureRequest& request) {
    Reply reply = answer_ranges(request, body);
    const auto asked = asked_range(request);
    std::lock_guard lock(mutex);
    if (hindered || !asked || asked->first == 0) return reply;
    hindered = request;
    reply.bytes_per_second = 32 * 1024;
    reply.piece_size = 4 * 1024;
    return reply;
  });
  server.fallback([&](const FixtureRequest& request) { return answer_ranges(request, other); });
  const auto held = server.hold([](const FixtureRequest& request) { return request.path == "/held.bin"; });
  TempDir dir;
  auto small_file = [&](const std::string& name) {
    return Download{.url = server.url("/" + name),
                    .target = dir / utf8_path(name),
                    .checksum = sha1_checksum(other),
                    .size = other.size(),
                    .keep_good_file = false};
  };

  std::vector<DownloadResult> beside_results;
  std::thread beside([&] {
    std::vector<Download> downloads;
    downloads.push_back(small_file("held.bin"));
    downloads.push_back(small_file("after.bin"));
    beside_results =
        download_all(std::move(downloads), {.concurrency = 1, .stall_after = std::chrono::hours(1)});
  });
  if (!server.wait_for_holding(1)) {
    held->open();
    beside.join();
    FAIL() << "the other set's first request never came";
  }

  std::optional<std::chrono::steady_clock::time_point> let_go_at;
  std::vector<Download> downloads;
  downloads.push_back({.url = server.url("/slow.bin"),
                       .target = dir / "slow.bin",
                       .checksum = sha1_checksum(body),
                       .size = body.size(),
                       .keep_good_file = false,
                       .progress = [&](uint64_t written, auto) {
                         std::lock_guard lock(mutex);
                         if (let_go_at || !hindered) return;
                         const auto asked = asked_range(*hindered);
                         const uint64_t hindered_length =
                             std::min<uint64_t>(asked->last, body.size() - 1) - asked->first + 1;
                         if (written < body.size() - hindered_length + 160 * 1024) return;
                         let_go_at = std::chrono::steady_clock::now();
                         held->open();
                       }});
  for (int i = 0; i < 3; ++i) downloads.push_back(small_file(fmt::format("other{}.bin", i)));
  // The stall rule is not what asks again here.
  const auto results =
      download_all(std::move(downloads), {.concurrency = 4, .stall_after = std::chrono::hours(1)});
  held->open();
  beside.join();
  for (const auto& result : results) ASSERT_TRUE(result) << result.error().text();
  for (const auto& result : beside_results) ASSERT_TRUE(result) << result.error().text();
  EXPECT_TRUE(read_file(dir / "slow.bin") == body);
  EXPECT_TRUE(part_files(dir.path()).empty());

  ASSERT_TRUE(hindered);
  ASSERT_TRUE(let_go_at);
  const auto hindered_range = asked_range(*hindered);
  size_t asked_again = 0;
  for (const auto& request : server.requests()) {
    const auto asked = asked_range(request);
    if (request.path != "/slow.bin" || request.remote_port == hindered->remote_port || !asked ||
        asked->last != hindered_range->last || asked->first <= hindered_range->first) {
      continue;
    }
    ++asked_again;
    // Seconds after the other set was let go: before it, that set still had work to start.
    EXPECT_GE(std::chrono::duration<double>(request.arrived - *let_go_at).count(), 0.0)
        << "asked again while the other set still had work to start";
  }
  EXPECT_GT(asked_again, 0u) << "nothing asked again once the other set had ended";
}

TEST(DownloadAll, FilesStartInTheSetsStartOrder) {
  HttpTestScope scope;
  FixtureServer server;
  const std::vector<std::pair<std::string, size_t>> files = {
      {"/small", 1000}, {"/unknown", 10}, {"/large", 30000}, {"/medium", 20000}};
  std::vector<Download> downloads;
  TempDir dir;
  for (const auto& [path, size] : files) {
    server.serve(path, Reply{.body = make_body(size)});
    Download download{.url = server.url(path), .target = dir / utf8_path(path.substr(1))};
    if (path != "/unknown") download.size = size;
    downloads.push_back(std::move(download));
  }
  auto results = download_all(std::move(downloads), {.concurrency = 1});
  for (const auto& result : results) ASSERT_TRUE(result) << result.error().text();
  std::vector<std::string> order;
  for (const auto& request : server.requests()) order.push_back(request.path);
  // The largest, then the smallest (an unknown size) and the next small one
  // while the bytes started are ahead of the requests, then the rest.
  EXPECT_EQ(order, (std::vector<std::string>{"/large", "/unknown", "/small", "/medium"}));
}

}  // namespace
}  // namespace zelvik

namespace zelvik {
namespace {

// A set of small files and one fetched in ranges, as an install asks.
struct LimitedSet {
  std::vector<std::string> bodies;

  LimitedSet() {
    bodies.push_back(make_body(9 * kMiB + 7));
    for (size_t i = 1; i < 120; ++i) bodies.push_back(make_body(20000 + i));
  }
  static std::string path(size_t i) { return "/file" + std::to_string(i); }

  void serve(FixtureServer& server) const {
    for (size_t i = 0; i < bodies.size(); ++i) {
      server.route(path(i), [body = bodies[i]](const FixtureRequest& request) {
        Reply reply = answer_ranges(request, body);
        // The small files take a while each, as on a real line, so that
        // many are under way at once.
        if (body.size() < kMiB) reply.bytes_per_second = 200'000;
        return reply;
      });
    }
  }
  std::vector<Download> downloads(const FixtureServer& server, const TempDir& dir) const {
    std::vector<Download> downloads;
    for (size_t i = 0; i < bodies.size(); ++i) {
      downloads.push_back({.url = server.url(path(i)),
                           .target = dir / utf8_path(path(i).substr(1)),
                           .checksum = sha1_checksum(bodies[i]),
                           .size = bodies[i].size()});
    }
    return downloads;
  }
};

TEST(DownloadLimits, AServerThatLimitsItsConnectionsEndsInVerifiedFilesOrClearFailures) {
  struct Case {
    const char* name;
    FixtureServer::Options options;
    // -1: every file arrives; 0: a file may fail, for any reason.
    int failure_status;
  };
  // Connections are kept long enough that a slow machine (Wine on two
  // cores) never sees one closed idle between two of the set's requests:
  // the limits, not the idle time, end them.
  const Case cases[] = {
      {"closes each connection after 3 requests",
       {.requests_per_connection = 3, .idle_time = std::chrono::seconds(10)},
       -1},
      {"drops each connection's requests past the 2nd",
       {.requests_per_connection = 100, .idle_time = std::chrono::seconds(10), .drops_after = 2},
       0},
      // Its first refusals halve the requests in flight: the set then keeps
      // under what it was refused at, and every file arrives.
      {"answers 503 past 4 requests at once", {.answers_at_once = 4}, -1},
  };
  const LimitedSet set;
  for (const Case& c : cases) {
    FixtureServer server(c.options);
    // Ends before the server: the client's connections close with it, and
    // the server need not wait out their idle time.
    HttpTestScope scope;
    set.serve(server);
    TempDir dir;
    RecordedWaits waits;
    const auto results =
        download_all(set.downloads(server, dir), {.concurrency = 64, .retry_wait = waits.fn()});
    ASSERT_EQ(results.size(), set.bodies.size());
    size_t failed = 0;
    for (size_t i = 0; i < results.size(); ++i) {
      const auto target = dir / utf8_path(LimitedSet::path(i).substr(1));
      if (results[i]) {
        EXPECT_TRUE(read_file(target) == set.bodies[i]) << c.name << ": file " << i << " differs";
      } else {
        ++failed;
        EXPECT_FALSE(results[i].error().text().empty()) << c.name;
        EXPECT_FALSE(std::filesystem::exists(target)) << c.name << ": a failed file " << i << " was left";
      }
    }
    EXPECT_TRUE(part_files(dir.path()).empty()) << c.name;
    if (c.failure_status < 0) {
      EXPECT_EQ(failed, 0u) << c.name;
    } else {
      EXPECT_GT(server.limited(), 0u) << c.name << ": the limit was never reached";
    }
    if (c.options.answers_at_once) {
      // The set learns of the limit only from its refusals: what it sent
      // before it had read them is refused without its fault (with TLS on a
      // slow machine a burst of new connections arrives well after the
      // server's first refusals). A refused request asked again was sent
      // after its refusal was read, and by then the set keeps within the
      // limit: never refused again. A set that heeded nothing has its
      // retries refused while its other requests fill the server; one that
      // takes the server's limit from every request it had under way at a
      // refusal (answers the server had let go of, requests still on their
      // way to it) climbs back past the limit a few hundred milliseconds
      // later and has a retry refused.
      EXPECT_GT(server.limited(), 0u) << c.name << ": the limit was never reached";
      // By file and range: the large file's ranges are asked apart.
      std::map<std::pair<std::string, uint64_t>, size_t> refusals;
      for (const auto& request : server.requests()) {
        const auto range = asked_range(request);
        const std::pair<std::string, uint64_t> asked{request.path, range ? range->first : 0};
        EXPECT_FALSE(request.refused && refusals[asked] > 0)
            << c.name << ": " << asked.first << " from " << asked.second << " refused again";
        if (request.refused) ++refusals[asked];
      }
      size_t refused = 0;
      for (const auto& [asked, n] : refusals) refused += n;
      EXPECT_LT(refused, set.bodies.size() / 3) << c.name << ": refusals";
    }
  }
}

// The requests of a set spread over the bound of connections a host is
// given: many small files at once, or a few large ones whose ranges fill
// every connection (a build's mods on a lossy line need them all).
// The fixture server speaks HTTP/1.1: one request at a time on a
// connection. Once a set has seen that, it opens as many connections as it
// has requests at once (over HTTP/2 they would share the bound).
struct SpreadCase {
  const char* name;
  size_t files;
  size_t size;
  size_t concurrency;
  size_t most_connections;
};

void expect_spread(const std::vector<SpreadCase>& cases) {
  for (const SpreadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Connections kept long enough that a slow machine (Wine on two cores)
    // never sees one closed idle between two of the set's requests. With
    // 10 s, two loaded whole runs under Wine failed the third file on a
    // reset send, three attempts over: most likely connections of the first
    // two, idle past 10 s, reused after the server had closed them.
    FixtureServer server({.requests_per_connection = 1000, .idle_time = std::chrono::seconds(120)});
    // Ends before the server: the client's connections close with it, and
    // the server need not wait out their idle time.
    HttpTestScope scope;
    // Every answer holds its body until as many requests as the bound are
    // in. Where more connections are to come, the later answers hold theirs
    // until more requests are in at once than the bound lets through.
    auto all_in = server.make_gate();
    auto more_in = server.make_gate();
    const bool widens = c.most_connections > kConnectionsPerHost;
    std::mutex mutex;
    std::condition_variable arrived;
    size_t asked = 0;
    const std::string body = make_body(c.size);
    server.fallback([&](const FixtureRequest& request) {
      size_t nth = 0;
      {
        std::lock_guard lock(mutex);
        nth = ++asked;
      }
      arrived.notify_all();
      Reply reply = answer_ranges(request, body);
      reply.pause_at = 0;
      reply.resume = widens && nth > kConnectionsPerHost ? more_in : all_in;
      return reply;
    });
    TempDir dir;
    std::vector<Download> downloads;
    for (size_t i = 0; i < c.files; ++i) {
      downloads.push_back({.url = server.url("/f" + std::to_string(i)),
                           .target = dir / utf8_path("f" + std::to_string(i)),
                           .checksum = sha1_checksum(body),
                           .size = body.size()});
    }
    std::vector<DownloadResult> results;
    // The held answers are no stalled ones here.
    std::thread fetching([&] {
      results = download_all(std::move(downloads),
                             {.concurrency = c.concurrency, .stall_after = std::chrono::hours(1)});
    });
    {
      std::unique_lock lock(mutex);
      const bool in =
          arrived.wait_for(lock, std::chrono::seconds(30), [&] { return asked >= kConnectionsPerHost; });
      all_in->open();
      // The first answers ended: the later requests are held, and more of
      // them than the bound are in only on connections beyond it.
      const bool more = !widens || arrived.wait_for(lock, std::chrono::seconds(30),
                                                    [&] { return asked > 2 * kConnectionsPerHost; });
      lock.unlock();
      more_in->open();
      fetching.join();
      ASSERT_TRUE(in) << "waiting for the set's first requests: " << asked << " came";
      EXPECT_TRUE(more) << "no more requests at once than the bound: " << asked << " came";
    }
    for (const auto& result : results) ASSERT_TRUE(result) << result.error().text();
    const auto requests = server.requests();
    std::set<uint16_t> first, all;
    for (size_t i = 0; i < requests.size(); ++i) {
      if (i < kConnectionsPerHost) first.insert(requests[i].remote_port);
      all.insert(requests[i].remote_port);
    }
    // The first requests came at once, each on a connection of its own, the
    // rest waiting for one of them until the first answer ended. A transfer
    // asked again may take a new connection, and a loaded machine sees a few
    // closed and made again, but never more open at once than the bound.
    EXPECT_EQ(first.size(), kConnectionsPerHost);
    EXPECT_LE(server.most_connections_at_once(), c.most_connections)
        << all.size() << " connections over the set";
    if (!widens) {
      EXPECT_GE(all.size(), kConnectionsPerHost);
    }
  }
}

TEST(DownloadAll, ASetSpreadsItsRequestsOverTheBoundOfConnectionsPerHost) {
  expect_spread(
      {{"two large files at once, in ranges", 4, kRangesPerFile * kRangeSize, 2, kConnectionsPerHost}});
}

TEST(DownloadAll, OverHttp11ASetOpensAConnectionForEachOfItsRequestsAtOnce) {
  expect_spread({{"small files, twice the bound at once", 4 * kConnectionsPerHost, 3000,
                  2 * kConnectionsPerHost, 2 * kConnectionsPerHost}});
}

}  // namespace
}  // namespace zelvik

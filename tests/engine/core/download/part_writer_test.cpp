#include "engine/core/download/part_writer.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/fs/io_error.hpp"
#include "support/files/temp_dir.hpp"
#include "support/servers/download_helpers.hpp"

namespace zelvik {
namespace {

using test::make_body;
using test::read_file;
using test::sha1_checksum;
using test::TempDir;
using Verdict = PartOutcome::Verdict;

// File work that runs only when the test says so.
struct HeldFileWork {
  std::vector<std::function<void()>> posted;
  size_t wakes = 0;

  FileWorkFn fn() {
    return [this](std::function<void()> work) { posted.push_back(std::move(work)); };
  }
  std::function<void()> wake() {
    return [this] { ++wakes; };
  }
  void run_all() {
    while (!posted.empty()) {
      auto work = std::move(posted.front());
      posted.erase(posted.begin());
      work();
    }
  }
};

// Hands `body` over in pieces of 16 KiB, as a transfer does, until the writer
// is full; answers the bytes taken.
size_t feed_until_full(PartWriter& writer, std::string_view body, size_t from) {
  constexpr size_t kPiece = 16 * 1024;
  size_t at = from;
  while (at < body.size() && !writer.full()) {
    const size_t length = std::min(kPiece, body.size() - at);
    writer.add(body.substr(at, length));
    at += length;
  }
  return at;
}

// The driving thread never holds more than a bounded amount of a body that
// the file work has not written yet, and it is woken once there is room.
TEST(PartWriter, AWriterThatFallsBehindHoldsTheTransferUntilThereIsRoom) {
  TempDir dir;
  const std::string body = make_body(5 * 1024 * 1024 + 123);
  HeldFileWork work;
  PartWriter writer({.part = dir / "f.part", .checksum = sha1_checksum(body), .size = body.size()}, work.fn(),
                    work.wake());
  size_t taken = 0;
  int holds = 0;
  while (taken < body.size()) {
    taken = feed_until_full(writer, body, taken);
    if (taken == body.size()) break;
    ++holds;
    EXPECT_LE(taken - writer.written(), kPartHighMark + kPartPieceSize);
    const size_t wakes = work.wakes;
    work.run_all();
    EXPECT_GT(work.wakes, wakes) << "no wake after the writer caught up";
    EXPECT_FALSE(writer.full());
  }
  EXPECT_GE(holds, 3);
  writer.close(true);
  EXPECT_FALSE(writer.ended());
  work.run_all();
  ASSERT_TRUE(writer.ended());
  EXPECT_EQ(writer.outcome().verdict, Verdict::Passed);
  EXPECT_EQ(writer.outcome().written, body.size());
  EXPECT_TRUE(read_file(dir / "f.part") == body);
}

TEST(PartWriter, ClosingChecksTheDigestElseTheSize) {
  TempDir dir;
  const std::string body = make_body(300000);
  struct Case {
    const char* name;
    std::optional<Checksum> checksum;
    std::optional<uint64_t> size;
    bool check;
    Verdict verdict;
  };
  const Case cases[] = {
      {"digest matches, size ignored", sha1_checksum(body), 1, true, Verdict::Passed},
      {"digest differs", sha1_checksum("other"), body.size(), true, Verdict::DigestMismatch},
      {"no digest, size matches", std::nullopt, body.size(), true, Verdict::Passed},
      {"no digest, size differs", std::nullopt, body.size() + 1, true, Verdict::SizeMismatch},
      {"nothing to check", std::nullopt, std::nullopt, true, Verdict::Passed},
      {"closed unchecked", sha1_checksum("other"), 1, false, Verdict::Written},
  };
  for (const Case& c : cases) {
    HeldFileWork work;
    PartWriter writer({.part = dir / "f.part", .checksum = c.checksum, .size = c.size}, work.fn(),
                      work.wake());
    writer.add(std::string_view(body).substr(0, 1000));
    writer.flush();
    writer.add(std::string_view(body).substr(1000));
    // What passed is handed on in the same file work; nothing else is.
    int handed_on = 0;
    writer.close(c.check, [&]() -> Status {
      ++handed_on;
      return fail("kept");
    });
    work.run_all();
    ASSERT_TRUE(writer.ended()) << c.name;
    const PartOutcome outcome = writer.outcome();
    EXPECT_EQ(outcome.verdict, c.verdict) << c.name;
    EXPECT_TRUE(read_file(dir / "f.part") == body) << c.name;
    EXPECT_EQ(handed_on, c.verdict == Verdict::Passed ? 1 : 0) << c.name;
    EXPECT_EQ(outcome.after,
              c.verdict == Verdict::Passed ? std::optional<Status>(fail("kept")) : std::nullopt)
        << c.name;
  }
}

// A body smaller than a piece, taken over several turns of the driver, is
// one piece of file work unless its progress is shown: opened, written,
// checked and handed on together.
TEST(PartWriter, ASmallBodyIsOnePieceOfFileWorkUnlessItsProgressIsShown) {
  TempDir dir;
  const std::string body = make_body(kPartPieceSize - 1);
  for (const bool progress : {false, true}) {
    SCOPED_TRACE(progress ? "progress shown" : "no progress");
    HeldFileWork work;
    PartWriter writer(
        {.part = dir / "f.part", .checksum = sha1_checksum(body), .wake_on_every_piece = progress}, work.fn(),
        work.wake());
    size_t posted = 0;
    constexpr size_t kTurns = 4;
    const size_t per_turn = body.size() / kTurns + 1;
    for (size_t at = 0; at < body.size(); at += per_turn) {
      writer.add(std::string_view(body).substr(at, per_turn));
      writer.flush();  // the end of a driver's turn
      posted += work.posted.size();
      work.run_all();
    }
    int handed_on = 0;
    writer.close(true, [&]() -> Status {
      ++handed_on;
      return {};
    });
    posted += work.posted.size();
    work.run_all();
    ASSERT_TRUE(writer.ended());
    EXPECT_EQ(writer.outcome().verdict, Verdict::Passed);
    EXPECT_EQ(handed_on, 1);
    EXPECT_TRUE(read_file(dir / "f.part") == body);
    EXPECT_EQ(posted, progress ? kTurns + 1 : 1u);
    EXPECT_EQ(writer.written(), body.size());
  }
}

TEST(PartWriter, AResumptionAppendsAndItsDigestCoversTheKeptBytes) {
  TempDir dir;
  const std::string body = make_body(400000);
  test::write_file(dir / "f.part", body.substr(0, 150000));
  HeldFileWork work;
  PartWriter writer(
      {.part = dir / "f.part", .append = true, .offset = 150000, .checksum = sha1_checksum(body)}, work.fn(),
      work.wake());
  EXPECT_EQ(writer.written(), 150000u);
  writer.add(std::string_view(body).substr(150000));
  writer.close(true);
  work.run_all();
  EXPECT_EQ(writer.outcome().verdict, Verdict::Passed);
  EXPECT_EQ(writer.outcome().written, body.size());
  EXPECT_TRUE(read_file(dir / "f.part") == body);
}

// A part file that cannot be made fails the writer: the driver learns it from
// failure() (after a wake) and the rest of the body is dropped.
TEST(PartWriter, AFailedOpenIsReportedAndTheRestDropped) {
  TempDir dir;
  HeldFileWork work;
  PartWriter writer({.part = dir / "missing" / "f.part"}, work.fn(), work.wake());
  writer.add(make_body(kPartPieceSize));
  work.run_all();
  ASSERT_TRUE(writer.failure());
  EXPECT_EQ(writer.failure()->kind, FailureKind::Disk);
  EXPECT_TRUE(writer.failure()->text.find("f.part") != std::string::npos) << writer.failure()->text;
  EXPECT_GE(work.wakes, 1u);
  writer.add(make_body(kPartPieceSize));
  writer.close(true);
  work.run_all();
  EXPECT_EQ(writer.outcome().verdict, Verdict::DiskFailed);
  EXPECT_EQ(writer.outcome().written, 0u);
}

// A close that fails (a late write failure, which only a network or full
// disk gives) is the disk's failure: the bytes never count as passed.
TEST(PartWriter, AFailedCloseIsADiskFailureNeverAPassedFile) {
  const std::string body = make_body(1000);
  const auto broken = std::make_error_code(std::errc::io_error);
  TempDir dir;
  HeldFileWork work;
  PartWriter writer({.part = dir / "f.part", .checksum = sha1_checksum(body)}, work.fn(), work.wake(),
                    {.close = [&](platform::FileHandle& file) {
                      (void)file.close();
                      return broken;
                    }});
  writer.add(body);
  writer.close(true);
  work.run_all();
  EXPECT_EQ(writer.outcome().verdict, Verdict::DiskFailed);
  ASSERT_TRUE(writer.outcome().failure);
  EXPECT_EQ(writer.outcome().failure->kind, FailureKind::Disk);
  EXPECT_EQ(writer.outcome().failure->text, system_error_text(broken));
}

TEST(PartWriter, DiscardingDropsWhatIsNotWrittenYet) {
  TempDir dir;
  const std::string body = make_body(3 * kPartPieceSize);
  HeldFileWork work;
  PartWriter writer({.part = dir / "f.part"}, work.fn(), work.wake());
  writer.add(std::string_view(body).substr(0, kPartPieceSize));
  work.run_all();
  writer.add(std::string_view(body).substr(kPartPieceSize));
  writer.discard();
  work.run_all();
  ASSERT_TRUE(writer.ended());
  EXPECT_EQ(writer.outcome().verdict, Verdict::Discarded);
  EXPECT_EQ(read_file(dir / "f.part").size(), kPartPieceSize);
}

}  // namespace
}  // namespace zelvik

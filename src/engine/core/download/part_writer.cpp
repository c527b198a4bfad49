/*
 * Moves a download's bytes from the driving thread to file work through a queue in a State that
 * both sides share. The driver collects small pieces and hands them over in larger ones; drain()
 * takes them out one at a time, hashes and writes them, and finally settles the outcome. At most
 * one drain runs per writer, which keeps the bytes in order and lets the file and digest go
 * without a lock. close() or discard() ends the input, and the outcome counts once ended() is
 * true.
 */
#include "engine/core/download/part_writer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/core/fs/io_error.hpp"
#include "platform/file_handle.hpp"

namespace zelvik {

namespace {

namespace fs = std::filesystem;

std::string shown(const fs::path& path) { return display_path(path_text(path)); }

}  // namespace

struct PartWriter::State {
  // Stays None until close() or discard(); the first of them stands, because closing_ turns later
  // calls away.
  enum class End { None, Close, Discard };

  PartWriterPlan plan;
  PartWriterSeams seams;
  FileWorkFn file_work;
  std::function<void()> wake;

  mutable std::mutex mutex;
  // Guarded by the mutex.
  std::deque<std::string> queue;
  std::vector<std::string> spares;  // written pieces, kept for their memory
  size_t unwritten = 0;             // handed over, not yet written (the piece being written included)
  bool working = false;             // a piece of file work is draining the queue
  bool driver_waits = false;
  End end = End::None;
  bool check = false;
  std::function<Status()> after_passed;
  std::optional<Failure> failure;
  bool ended = false;
  PartOutcome outcome;

  // Atomic so that the driver can read progress without taking the mutex.
  std::atomic<uint64_t> written{0};

  // Touched only by the file work, one piece of it at a time.
  bool opened = false;
  platform::FileHandle file;
  std::optional<RunningDigest> digest;
};

namespace {

using State = PartWriter::State;

// Written pieces kept for the next ones, sparing the allocator fresh pages.
constexpr size_t kSpareBuffers = 4;

// Opens the part file before the first byte is written to it (and before
// closing, so that an empty body still makes an empty file).
std::optional<Failure> open_once(State& s) {
  if (s.opened) return std::nullopt;
  // Set before the attempt, so a failed open is not tried again; drain() keeps the failure and
  // drops the pieces that follow.
  s.opened = true;
  if (s.plan.checksum) {
    s.digest.emplace(s.plan.checksum->kind);
    // The digest must cover the whole file, so the bytes kept from before go in ahead of the new
    // ones.
    if (s.plan.append) {
      if (auto fed = feed_file(*s.digest, s.plan.part, kResumeReadSize); !fed) {
        return Failure{FailureKind::Disk,
                       fed.error().opening
                           ? fmt::format("{}: {}", shown(s.plan.part), system_error_text(fed.error().error))
                           : system_error_text(fed.error().error)};
      }
    }
  }
  const platform::ExistingFile existing = s.plan.at       ? platform::ExistingFile::Keep
                                          : s.plan.append ? platform::ExistingFile::Append
                                                          : platform::ExistingFile::Truncate;
  auto opened = platform::FileHandle::create(s.plan.part, {.existing = existing});
  if (!opened) {
    return Failure{FailureKind::Disk,
                   fmt::format("{}: {}", shown(s.plan.part), system_error_text(opened.error()))};
  }
  s.file = std::move(*opened);
  return std::nullopt;
}

std::optional<Failure> write_piece(State& s, std::string_view piece) {
  if (auto failed = open_once(s)) return failed;
  if (s.digest) s.digest->update(piece);
  // For a range, `written` counts from 0 and gives the next position: at 1000 with 300 bytes
  // written, the next piece goes to 1300.
  const std::error_code error =
      s.plan.at ? s.file.write_all_at(piece, *s.plan.at + s.written.load()) : s.file.write_all(piece);
  if (error) return Failure{FailureKind::Disk, system_error_text(error)};
  s.written.fetch_add(piece.size());
  return std::nullopt;
}

PartOutcome end_writing(State& s, State::End end, bool check, std::optional<Failure> failure) {
  using Verdict = PartOutcome::Verdict;
  PartOutcome outcome;
  // A discarded writer may never have opened its file, and is not made to open it now.
  if (end == State::End::Discard) {
    (void)s.file.close();
    outcome.verdict = Verdict::Discarded;
    outcome.written = s.written.load();
    return outcome;
  }
  // Besides creating an empty file, this hashes the kept bytes of a resumption that brought no new
  // ones.
  if (!failure) failure = open_once(s);
  // A write that failed late is reported only by the close.
  std::error_code closed = s.seams.close(s.file);
  if (!failure && closed) failure = Failure{FailureKind::Disk, system_error_text(closed)};
  outcome.written = s.written.load();
  if (failure) {
    outcome.verdict = Verdict::DiskFailed;
    outcome.failure = std::move(failure);
  } else if (!check) {
    outcome.verdict = Verdict::Written;
  } else if (s.digest && !s.plan.checksum->matches(s.digest->finish())) {
    // A digest decides alone; the size is compared only without one, and with neither the bytes
    // pass.
    outcome.verdict = Verdict::DigestMismatch;
  } else if (!s.digest && s.plan.size && outcome.written != *s.plan.size) {
    outcome.verdict = Verdict::SizeMismatch;
  } else {
    outcome.verdict = Verdict::Passed;
  }
  return outcome;
}

// Writes what was handed over, in order, until the queue is empty; the last
// piece of work after close() or discard() ends the writer.
void drain(const std::shared_ptr<State>& s) {
  std::optional<Failure> failure;
  {
    std::lock_guard lock(s->mutex);
    // An earlier drain may have failed already; its failure must carry over to this one.
    failure = s->failure;
  }
  for (;;) {
    std::string piece;
    State::End end = State::End::None;
    bool check = false;
    {
      std::lock_guard lock(s->mutex);
      // The queue comes before the end, so pieces handed over before close() are all taken first.
      if (!s->queue.empty()) {
        piece = std::move(s->queue.front());
        s->queue.pop_front();
      } else if (s->end == State::End::None) {
        // Cleared under the same lock that found the queue empty. A piece queued later therefore
        // sees `working` false and starts a new drain, and none is left lying.
        s->working = false;
        return;
      } else {
        end = s->end;
        check = s->check;
      }
    }
    if (end != State::End::None) {
      PartOutcome outcome;
      try {
        outcome = end_writing(*s, end, check, std::move(failure));
      } catch (const std::exception& error) {
        outcome = {.verdict = PartOutcome::Verdict::DiskFailed,
                   .failure = Failure{FailureKind::Other, error.what()},
                   .written = s->written.load()};
      }
      // Runs without the mutex and before `ended` is set, so whoever sees the writer ended also
      // finds the answer of this step.
      if (outcome.verdict == PartOutcome::Verdict::Passed && s->after_passed) {
        try {
          outcome.after = s->after_passed();
        } catch (const std::exception& error) {
          outcome.after = fail(error.what());
        }
      }
      {
        std::lock_guard lock(s->mutex);
        s->outcome = std::move(outcome);
        s->ended = true;
      }
      s->wake();
      // `working` stays true, so no further drain can start for an ended writer.
      return;
    }
    // After a failure the rest is dropped: the attempt has failed already.
    bool failed_now = false;
    if (!failure) {
      failure = write_piece(*s, piece);
      failed_now = failure.has_value();
    }
    bool wake = s->plan.wake_on_every_piece || failed_now;
    {
      std::lock_guard lock(s->mutex);
      // Dropped pieces are subtracted too, or a driver waiting on a full writer would never be
      // woken. The size has to be read before the piece is cleared.
      s->unwritten -= piece.size();
      if (s->spares.size() < kSpareBuffers) {
        piece.clear();
        s->spares.push_back(std::move(piece));
      }
      if (failed_now) s->failure = failure;
      // Clearing the flag gives one such wake for each wait.
      if (s->driver_waits && s->unwritten <= kPartLowMark) {
        s->driver_waits = false;
        wake = true;
      }
    }
    if (wake) s->wake();
  }
}

// Starts draining unless a piece of file work already does.
void ensure_working(const std::shared_ptr<State>& s, std::unique_lock<std::mutex>& lock) {
  if (s->working) return;
  s->working = true;
  // Released first because drain() takes this same mutex, which would deadlock if the work ran at
  // once on this thread. The captured pointer keeps the State alive after the PartWriter is gone.
  lock.unlock();
  s->file_work([s] { drain(s); });
}

}  // namespace

PartWriterSeams PartWriterSeams::real() {
  return {.close = [](platform::FileHandle& file) { return file.close(); }};
}

PartWriter::PartWriter(PartWriterPlan plan, FileWorkFn file_work, std::function<void()> wake,
                       PartWriterSeams seams)
    : state_(std::make_shared<State>()) {
  state_->written.store(plan.append ? plan.offset : 0);
  state_->plan = std::move(plan);
  state_->seams = std::move(seams);
  state_->file_work = std::move(file_work);
  state_->wake = std::move(wake);
}

PartWriter::~PartWriter() {
  // Does not wait for the file work: after close() the remaining bytes are still written and
  // checked.
  if (!closing_) discard();
}

void PartWriter::add(std::string_view piece) {
  if (closing_) return;
  if (pending_.capacity() < kPartPieceSize) pending_.reserve(kPartPieceSize);
  // Pieces are never split, so one may exceed the limit: 200 KiB held plus 100 KiB makes a piece
  // of 300 KiB.
  pending_.append(piece);
  if (pending_.size() >= kPartPieceSize) hand_over();
}

void PartWriter::queue_pending() {
  if (pending_.empty()) return;
  state_->unwritten += pending_.size();
  state_->queue.push_back(std::move(pending_));
  pending_ = {};
  if (!state_->spares.empty()) {
    // A spare was cleared but keeps its memory, so add() seldom has to reserve again.
    pending_ = std::move(state_->spares.back());
    state_->spares.pop_back();
  }
}

void PartWriter::hand_over() {
  if (pending_.empty()) return;
  std::unique_lock lock(state_->mutex);
  queue_pending();
  ensure_working(state_, lock);
}

void PartWriter::flush() {
  if (!closing_ && state_->plan.wake_on_every_piece) hand_over();
}

bool PartWriter::full() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->unwritten + pending_.size() <= kPartHighMark) return false;
  }
  // Bytes still held here must be queued, since waiting for the file work frees only what it has.
  // With 900 KiB unwritten and 200 KiB held, 1100 KiB passes the high mark and all of it is handed
  // over.
  hand_over();
  std::lock_guard lock(state_->mutex);
  // Looked at again because the file work may have caught up in between. Check and flag share one
  // lock, so the drain cannot pass the low mark unnoticed and leave the driver asleep.
  if (state_->unwritten <= kPartLowMark) return false;
  state_->driver_waits = true;
  return true;
}

std::optional<Failure> PartWriter::failure() const {
  std::lock_guard lock(state_->mutex);
  return state_->failure;
}

uint64_t PartWriter::written() const { return state_->written.load(); }

void PartWriter::close(bool check, std::function<Status()> after_passed) {
  if (closing_) return;
  closing_ = true;
  // The last bytes and the end in one hand-over.
  std::unique_lock lock(state_->mutex);
  queue_pending();
  state_->end = State::End::Close;
  state_->check = check;
  state_->after_passed = std::move(after_passed);
  ensure_working(state_, lock);
}

void PartWriter::discard() {
  if (closing_) return;
  closing_ = true;
  pending_.clear();
  std::unique_lock lock(state_->mutex);
  // Only queued pieces are subtracted; drain() subtracts the one it is writing itself.
  for (const auto& piece : state_->queue) state_->unwritten -= piece.size();
  state_->queue.clear();
  state_->end = State::End::Discard;
  // A running drain finds the end by itself; otherwise one is started just to close the file and
  // report.
  ensure_working(state_, lock);
}

bool PartWriter::ended() const {
  std::lock_guard lock(state_->mutex);
  return state_->ended;
}

PartOutcome PartWriter::outcome() const {
  std::lock_guard lock(state_->mutex);
  return state_->outcome;
}

}  // namespace zelvik

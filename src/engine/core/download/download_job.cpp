/*
 * Carries one download from a look at the disk to a checked file under its target name, as a state
 * machine that its driver turns with tick() and end_turn(). Placing leads to Ready, where the job
 * waits for take_place() to send a request; the answer then goes to one PartWriter (Receiving,
 * Settling) or to several RangeFetch objects (Ranges, Checking). Disk work runs through file_work
 * and reports back by a ready flag and a wake-up. A failed attempt passes through Pausing back to
 * Ready until the attempts run out, and finish() ends every path.
 */
#include "engine/core/download/download_job.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "engine/core/download/connection_bound.hpp"
#include "engine/core/download/download.hpp"
#include "engine/core/download/line_pace.hpp"
#include "engine/core/download/verify_file.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/net/url.hpp"
#include "platform/file_handle.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
namespace fs = std::filesystem;

// A quiet transfer past its stall time while the line has no room is looked
// at again with the line's next window.
constexpr milliseconds kLineLook{250};

std::string shown(const fs::path& path) { return display_path(path_text(path)); }

// True when a Content-Range header ("bytes 100-199/200") starts at `offset`.
bool range_starts_at(const std::optional<std::string>& content_range, uint64_t offset) {
  constexpr std::string_view kUnit = "bytes ";
  if (!content_range || !content_range->starts_with(kUnit)) return false;
  const char* first = content_range->data() + kUnit.size();
  const char* last = content_range->data() + content_range->size();
  uint64_t start = 0;
  auto [end, error] = std::from_chars(first, last, start);
  // The dash is required, so "bytes 100" or "bytes 100/200" is turned down even though its number
  // parses.
  return error == std::errc() && end != last && *end == '-' && start == offset;
}

bool blank(std::string_view url) { return url.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

// The host an address names, with its port: what the server limits and the
// connections are counted by.
std::string host_of(std::string_view url) {
  // An address that does not parse, or has no host, gives an empty key, so such downloads are
  // counted together.
  const auto parsed = parse_url(url);
  if (!parsed || !parsed->host) return {};
  return fmt::format("{}:{}", *parsed->host, parsed->port_or_default.value_or(""));
}

}  // namespace

DownloadJob::DownloadJob(size_t index, Download download)
    : index_(index), download_(std::move(download)), host_(host_of(download_.url)) {}

// A job in one stream counts as 0 or 1, a job in ranges as the number of its ranges receiving now;
// in the other phases nothing is on the line, even while a writer still settles.
size_t DownloadJob::requests_under_way(bool answered_only) const {
  if (phase_ == Phase::Receiving) return (!answered_only || answered_) ? 1 : 0;
  if (phase_ != Phase::Ranges) return 0;
  return static_cast<size_t>(std::ranges::count_if(ranges_, [&](const auto& range) {
    return range->state() == RangeFetch::State::Receiving && (!answered_only || range->answered());
  }));
}

size_t DownloadJob::transfers() const { return requests_under_way(false); }

size_t DownloadJob::answers_begun() const { return requests_under_way(true); }

bool DownloadJob::wants_range_place(Clock::time_point now) const {
  // The other ranges hold back until the first one is accepted, so a server that turns ranges down
  // is met with one request. front() needs a range to exist, which holds in this phase:
  // start_ranges() fills the list and the steps that empty it leave the phase.
  return phase_ == Phase::Ranges && ranges_.front()->accepted() &&
         std::ranges::any_of(ranges_, [&](const auto& range) { return waits_for_place(*range, now); });
}

void DownloadJob::start_range(Clock::time_point now) {
  for (auto& range : ranges_) {
    // One call starts one range at most, as one place was given.
    if (!waits_for_place(*range, now)) continue;
    // range_failed() compares this number with attempt_ to tell a new failure from one that
    // belongs to an attempt already counted.
    started_in_[range.get()] = attempt_;
    range->start(attempt_url_, part_, static_cast<bool>(download_.progress));
    return;
  }
}

void DownloadJob::take_place() {
  // `skip` is asked before the first attempt alone; a skipped download ends as a success without a
  // request.
  if (attempt_ == 0 && download_.skip && download_.skip()) return finish({});
  begin_attempt();
}

void DownloadJob::start(JobDriver& driver) {
  driver_ = &driver;
  if (cancelled()) return finish_cancelled();
  phase_ = Phase::Placing;
  // Shared with the file work, which can then still write its answer if the job is gone by that
  // time.
  preparation_ = std::make_shared<FileAnswer<Preparation>>();
  // Nothing on disk to look at or make: decided here, and the request goes
  // without a hand-over to another thread and back first.
  if (!touches_disk(download_)) {
    preparation_->value = prepare(download_);
    return prepared();
  }
  // The task takes copies and does not touch the job, which goes on being used on its own thread
  // meanwhile.
  driver.options.file_work([download = download_, answer = preparation_, wake = driver.multi.waker()] {
    try {
      answer->value = prepare(download);
    } catch (const std::exception& error) {
      // An exception must not leave the task without an answer: `ready` would stay false and the
      // job would wait in Placing for good.
      answer->value = {.outcome = Preparation::Outcome::FolderFailed, .folder_error = error.what()};
    }
    // Set after the value is written and before the wake-up, so that a tick which sees the flag
    // also sees the whole value.
    answer->ready.store(true);
    wake();
  });
}

void DownloadJob::tick() {
  switch (phase_) {
    case Phase::Placing:
      if (preparation_->ready.load()) prepared();
      break;
    case Phase::Ready:
      if (cancelled()) return finish_cancelled();
      break;
    case Phase::Pausing:
      if (cancelled()) return finish_cancelled();
      if (Clock::now() >= wake_at_) phase_ = Phase::Ready;
      break;
    case Phase::Receiving:
      // A held transfer goes on when the writer has room, and also when the writer has failed:
      // on_body() then gets the piece, refuses it and records the disk failure.
      if (held_ && (writer_->failure() || !writer_->full())) {
        // Cleared before resume(), because a piece handed over inside that call can set it again.
        held_ = false;
        watch_.moved();
        exchange_->resume();  // may hand over a piece at once
      }
      if (writer_) report_progress(writer_->written());
      break;
    case Phase::Settling:
      if (writer_->ended()) settled();
      break;
    case Phase::Ranges:
      tick_ranges();
      break;
    case Phase::Unwinding:
      tick_unwinding();
      break;
    case Phase::Checking:
      if (checking_->ready.load()) {
        Checked checked = std::move(checking_->value);
        // A wrong digest is worth another attempt, since the bytes may come right next time; a
        // failed rename or read of the part ends the job at once.
        if (!checked.digest_matches) {
          return attempt_failed(at_address(FailureKind::DigestMismatch, "контрольная сумма не сошлась"));
        }
        if (!checked.committed) return finish(std::unexpected(on_disk(std::move(checked.committed.error()))));
        finish({});
      }
      break;
    default:
      break;
  }
}

void DownloadJob::end_turn() {
  // After the turn's reads, as a range's.
  if (phase_ == Phase::Receiving &&
      stalled(stage(), watch_, driver_->options.stall_after, Clock::now(), driver_->line_has_room)) {
    return restart_stalled();
  }
  if (phase_ == Phase::Receiving && writer_) writer_->flush();
  if (phase_ == Phase::Ranges) {
    for (auto& range : ranges_) range->end_turn(driver_->line_has_room);
  }
}

std::optional<Clock::time_point> DownloadJob::wake_at() const {
  if (phase_ == Phase::Pausing) return wake_at_;
  const auto now = Clock::now();
  std::optional<Clock::time_point> at = stall_deadline();
  // A deadline already past would wake the loop at once, over and over, while the line has no room
  // for a restart. The next look is 250 ms from now instead.
  if (at && *at <= now) at = now + kLineLook;
  if (phase_ == Phase::Ranges) {
    for (const auto& range : ranges_) {
      // A range pausing after a failure has to wake the loop itself, as no bytes come for it; the
      // earliest such time wins over a later stall deadline.
      if (range->state() == RangeFetch::State::Waiting && range->not_before() > now &&
          (!at || range->not_before() < *at)) {
        at = range->not_before();
      }
    }
  }
  return at;
}

void DownloadJob::exchange_ended(NetworkResult<void> outcome) {
  exchange_.reset();
  held_ = false;
  if (restart_) {
    // The server answered a resumption, or a first range, with another
    // part of the file than asked for: what is kept cannot be trusted, so
    // start from zero, whole.
    restart_ = false;
    remove_part();
    resume_ = 0;
    return send(attempt_url_);
  }
  if (cancelled() || (!outcome && outcome.error().cancelled)) return finish_cancelled();
  // A failure noted by on_answer() or on_body() goes before the transfer's own error, which would
  // merely say that the transfer was broken off. exchange() empties the field for the next
  // request.
  std::optional<DownloadFailure> failure = std::exchange(failure_, std::nullopt);
  if (!failure && !outcome) failure = transfer_failure(outcome.error(), answered_, attempt_url_);
  // A request that ended before its answer was taken wrote nothing.
  if (!writer_) return attempt_failed(failure.value_or(at_address(FailureKind::Transport, "")));
  // Pieces may still be queued for the disk, so the outcome waits until the writer has ended and
  // settled() reads it.
  phase_ = Phase::Settling;
  settle_failure_ = std::move(failure);
  // Checked bytes take the target's name in the same piece of file work.
  writer_->close(!settle_failure_, [part = part_, download = download_] { return commit(part, download); });
}

bool DownloadJob::on_answer(int status, const HttpHeaders& headers) {
  answered_ = true;
  answered_at_ = Clock::now();
  note_round_trip(answered_at_ - sent_at_);
  watch_.moved();
  driver_->answered(host_, status, headers);
  // A refused status stops here, before a writer exists, so an error page never reaches the part
  // file.
  failure_ = status_failure(status, attempt_url_, headers);
  if (failure_) return false;
  if (asked_first_range_) {
    // A whole answer: the server does not answer ranges, and this is the file.
    if (status == 200) ranges_refused_ = true;
    if (status == 206) {
      // The header must name exactly the bytes asked for and the known size: for a first range of
      // 34 bytes of 100, bytes 0 to 33 of 100.
      if (content_range_is(find_header(headers, "content-range"), 0, asked_first_range_ - 1,
                           *download_.size)) {
        // This hands exchange_ over to the first range, so the code after it must not run for this
        // answer: no writer of the job's own is made.
        start_ranges();
        return true;
      }
      // Another range than asked: the file again, whole.
      ranges_refused_ = true;
      restart_ = true;
      return false;
    }
  }
  // A 200 to a resumption carries the whole file, so it is not appended and kept_ becomes 0.
  bool append = resume_ > 0 && status == 206;
  if (append && !range_starts_at(find_header(headers, "content-range"), resume_)) {
    restart_ = true;
    return false;
  }
  kept_ = append ? resume_ : 0;
  PartWriterPlan plan{.part = part_,
                      .append = append,
                      .offset = resume_,
                      .checksum = std::nullopt,
                      .size = download_.size,
                      .wake_on_every_piece = static_cast<bool>(download_.progress)};
  // A blank digest counts as none, which leaves the size as the one thing to check.
  if (download_.checksum && !download_.checksum->blank()) plan.checksum = download_.checksum;
  writer_ = std::make_unique<PartWriter>(std::move(plan), driver_->options.file_work, driver_->multi.waker());
  return true;
}

BodyPiece DownloadJob::on_body(std::string_view piece) {
  // The order matters: a failed writer is noticed before a full one, or a transfer could be held
  // for room that will not come.
  if (auto failed = writer_->failure()) {
    failure_ = on_disk(std::move(failed->text));
    return BodyPiece::Refused;
  }
  if (writer_->full()) {
    // A held piece is not counted as received or as movement; the counts below are for pieces the
    // writer takes.
    held_ = true;
    return BodyPiece::Held;
  }
  watch_.moved();
  count_line_bytes(piece.size());
  received_ += piece.size();
  writer_->add(piece);
  return BodyPiece::Taken;
}

// Finds the transfer with the most seconds left at its present pace. A default result means that
// none qualifies: the size is unknown, the transfer is too young to judge, or too little is
// lacking to be worth dividing.
DownloadJob::Slowest DownloadJob::slowest_transfer(Clock::time_point now) const {
  Slowest slowest;
  if (phase_ == Phase::Receiving) {
    if (!download_.size || !may_ask_again(stage(), watch_)) return slowest;
    if (now - (answered_ ? answered_at_ : sent_at_) < kPaceKnownAfter) return slowest;
    // kept_ holds the resumed bytes and received_ the new ones; min() keeps the difference from
    // wrapping when the server sends more than the expected size.
    const uint64_t lacking = *download_.size - std::min(*download_.size, kept_ + received_);
    // An answer that has not begun while the line has room: the request
    // waits behind others on a connection the line holds back.
    if (!answered_) return {nullptr, static_cast<double>(lacking), 0};
    // Only new bytes count towards the pace: resumed ones came before this answer began.
    const double pace =
        static_cast<double>(received_) / std::chrono::duration<double>(now - answered_at_).count();
    // A pace under one byte a second counts as one, so a silent transfer gets a large finite time
    // and no division by zero.
    return {nullptr, static_cast<double>(lacking) / std::max(pace, 1.0), pace};
  }
  if (phase_ != Phase::Ranges) return slowest;
  for (const auto& range : ranges_) {
    // Twice the smallest piece must be lacking, so that a split leaves both sides at least
    // kSplitPieceMin.
    const auto pace = range->pace(now);
    if (!pace || range->state() != RangeFetch::State::Receiving || range->lacking() < 2 * kSplitPieceMin)
      continue;
    const double left = static_cast<double>(range->lacking()) / std::max(*pace, 1.0);
    if (left > slowest.left) slowest = {range.get(), left, *pace};
  }
  return slowest;
}

void DownloadJob::relieve(const Slowest& slowest, double spare_pace) {
  // A null range means the job's single stream, which cannot be split and is asked again instead.
  if (!slowest.range) return restart_stalled();
  const double fresh = std::max(spare_pace, slowest.pace);
  const uint64_t lacking = slowest.range->lacking();
  // The share lets both transfers end together: with 90 MB lacking, a slow pace of 1 MB/s and a
  // fresh one of 2 MB/s, it is 30 MB against 60 MB, 30 seconds each. The clamp below needs its
  // lower limit not above its upper one, which holds for a range that slowest_transfer() has just
  // chosen.
  const auto share = static_cast<uint64_t>(static_cast<double>(lacking) * slowest.pace /
                                           std::max(slowest.pace + fresh, 1.0));
  ranges_.push_back(slowest.range->split(std::clamp(share, kSplitPieceMin, lacking - kSplitPieceMin)));
}

// Works on the Download alone, since it may run on another thread than the job. The file is looked
// for before the address is judged, so a blank address is no error when the file is already in
// place.
DownloadJob::Preparation DownloadJob::prepare(const Download& d) {
  using Outcome = Preparation::Outcome;
  if (place(d)) {
    if (d.after) run_after(d.after);
    return {.outcome = Outcome::Placed};
  }
  if (blank(d.url)) return {.outcome = Outcome::BlankUrl};
  if (fs::path folder = d.target.parent_path(); !d.folder_made && !folder.empty()) {
    std::error_code error = platform::create_folders(folder);
    if (error) {
      return {.outcome = Outcome::FolderFailed,
              .folder_error = fmt::format("{}: {}", shown(folder), system_error_text(error))};
    }
  }
  return {.outcome = Outcome::Fetch};
}

Status DownloadJob::commit(const fs::path& part, const Download& d) {
  Status finished = finish_download(part, d.target, d.checksum, d.size);
  // `after` runs once the target has its name, and not after a failed commit.
  if (finished && d.after) run_after(d.after);
  return finished;
}

bool DownloadJob::place(const Download& d) {
  try {
    if (d.place && d.place()) return true;
    if (!d.keep_good_file) return false;
    // A missing target leaves early, as there is nothing to verify or delete.
    if (!platform::entry_status(d.target)) return false;
    if (verify_file(d.target, d.checksum, d.size)) return true;
  } catch (...) {
    // A failed check counts as a file to fetch again.
  }
  // Reached when the file failed its check or a callback threw. The old file goes now, so a failed
  // download does not leave it behind as if it were good; without keep_good_file it stays until
  // the rename replaces it.
  if (d.keep_good_file) {
    std::error_code ignored;
    fs::remove(d.target, ignored);
  }
  return false;
}

DownloadFailure DownloadJob::at_address(FailureKind kind, std::string reason) const {
  return {.kind = kind, .address = attempt_url_, .reason = std::move(reason)};
}

DownloadFailure DownloadJob::on_disk(std::string reason) {
  return {.kind = FailureKind::Disk, .reason = std::move(reason)};
}

// The file is already in place when this runs, so an exception from the callback does not turn the
// download into a failure.
void DownloadJob::run_after(const std::function<void()>& after) {
  try {
    after();
  } catch (...) {
  }
}

void DownloadJob::prepared() {
  using Outcome = Preparation::Outcome;
  switch (preparation_->value.outcome) {
    case Outcome::Placed:
      return finish({});
    case Outcome::BlankUrl:
      return finish(std::unexpected(DownloadFailure{.reason = std::string(kEmptyUrlText)}));
    case Outcome::FolderFailed:
      return finish(std::unexpected(on_disk(preparation_->value.folder_error)));
    case Outcome::Fetch:
      break;
  }
  // Named once for the job, not for each attempt, so that a later attempt finds the bytes of an
  // earlier one. Until here part_ is empty and remove_part() does nothing.
  part_ = part_path(download_.target);
  phase_ = Phase::Ready;
}

TransferStage DownloadJob::stage() const {
  return {.under_way = phase_ == Phase::Receiving,
          .answered = writer_ != nullptr,
          .held = held_,
          .complete = download_.size && kept_ + received_ >= *download_.size};
}

std::optional<Clock::time_point> DownloadJob::stall_deadline() const {
  if (phase_ == Phase::Ranges) {
    std::optional<Clock::time_point> first;
    for (const auto& range : ranges_) {
      if (auto at = range->stall_deadline(); at && (!first || *at < *first)) first = at;
    }
    return first;
  }
  if (phase_ != Phase::Receiving) return std::nullopt;
  // The qualification is needed: inside the class the plain name finds this method, not the free
  // function.
  return zelvik::stall_deadline(stage(), watch_, driver_->options.stall_after);
}

// Asks again for a transfer that stands still, without counting an attempt or pausing. With no
// writer the request goes out again at once; otherwise the written bytes are settled first, and
// settled() sends the request that goes on from them.
void DownloadJob::restart_stalled() {
  watch_.restarted();
  exchange_->abandon();
  exchange_.reset();
  held_ = false;
  failure_.reset();
  if (!writer_) return send(attempt_url_);
  writer_->close(false);
  resend_when_settled_ = true;
  phase_ = Phase::Settling;
}

void DownloadJob::begin_attempt() {
  if (cancelled()) return finish_cancelled();
  // Counted before the request goes, so attempt_ is 1 during the first one and can be compared
  // directly with kDownloadAttempts afterwards.
  ++attempt_;
  // A cache in front of the server may keep a missing or refused answer.
  bool bust_cache = attempt_ > 1 && (last_failure_.is_status(404) || last_failure_.is_status(403));
  send(bust_cache ? add_nocache(download_.url) : download_.url);
}

// A resumption stays in one stream, because its part file already holds the start of the file.
bool DownloadJob::splittable() const { return !ranges_refused_ && resume_ == 0 && fetched_in_ranges(size()); }

uint64_t DownloadJob::range_length() const {
  const uint64_t size = *download_.size;
  const uint64_t count = range_count(size);
  // Rounded up so that `count` ranges cover the file: 100 bytes in 3 ranges give a length of 34,
  // and start_ranges() cuts 34, 34 and 32.
  return (size + count - 1) / count;
}

void DownloadJob::start_ranges() {
  phase_ = Phase::Ranges;
  ranges_.clear();
  const uint64_t size = *download_.size;
  const uint64_t length = range_length();
  for (uint64_t first = 0; first < size; first += length) {
    ranges_.push_back(std::make_unique<RangeFetch>(driver_->multi, driver_->options, first,
                                                   std::min(length, size - first), size));
  }
  // The callbacks are set before adopt(), so that the first range has its own when it takes over
  // the exchange.
  for (auto& range : ranges_) {
    range->on_status(
        [this](int status, const HttpHeaders& headers) { driver_->answered(host_, status, headers); });
  }
  started_in_.clear();
  // The first range never passes through start_range(), so its attempt is recorded here.
  started_in_[ranges_.front().get()] = attempt_;
  ranges_.front()->adopt(std::move(exchange_), attempt_url_, part_, static_cast<bool>(download_.progress));
}

bool DownloadJob::waits_for_place(const RangeFetch& range, Clock::time_point now) {
  return range.state() == RangeFetch::State::Waiting && range.may_start(now);
}

void DownloadJob::range_failed(RangeFetch& range) {
  DownloadFailure failure = range.failure().value_or(at_address(FailureKind::Transport, ""));
  // Ranges share the job's attempts. If three ranges started in attempt 1 fail together, the first
  // raises attempt_ to 2; the other two, recorded with 1, pause just as long but use up nothing
  // more.
  const bool new_attempt = started_in_[&range] >= attempt_;
  if (new_attempt && attempt_ >= kDownloadAttempts) return unwind(Unwind::Failed, std::move(failure));
  const auto pause = retry_pause(failure, new_attempt ? attempt_ : attempt_ - 1);
  if (new_attempt) {
    ++attempt_;
    last_failure_ = std::move(failure);
    // A cache in front of the server may keep a missing or refused answer.
    if (last_failure_.is_status(404) || last_failure_.is_status(403))
      attempt_url_ = add_nocache(download_.url);
  }
  range.retry(Clock::now() + pause);
}

milliseconds DownloadJob::retry_pause(const DownloadFailure& failure, int attempt) const {
  // The pause grows with the attempt: one step after the first, two after the second. A longer
  // wait asked for by the server wins, and retry_wait has the last word.
  const milliseconds step = kDownloadRetryStep * std::max(attempt, 1);
  return driver_->options.retry_wait(std::max(step, failure.retry_after.value_or(milliseconds{0})));
}

void DownloadJob::tick_ranges() {
  using State = RangeFetch::State;
  if (cancelled()) return unwind(Unwind::Cancelled);
  uint64_t written = 0;
  size_t done = 0;
  for (auto& range : ranges_) {
    range->tick();
    written += range->written();
    switch (range->state()) {
      case State::Refused:
        // Remembered for the whole job, so the request that follows the unwinding asks for the
        // file whole.
        ranges_refused_ = true;
        return unwind(Unwind::Whole);
      case State::Failed:
        range_failed(*range);
        // range_failed() may have unwound the job and emptied ranges_, so the loop must not go on
        // over it.
        if (phase_ != Phase::Ranges) return;
        break;
      case State::Done:
        ++done;
        break;
      default:
        break;
    }
  }
  report_progress(written);
  // Compared with the present size of the list, as relieve() may have added ranges since the
  // start.
  if (done == ranges_.size()) begin_checking();
}

void DownloadJob::unwind(Unwind after, std::optional<DownloadFailure> failure) {
  for (auto& range : ranges_) range->stop();
  unwind_ = after;
  settle_failure_ = std::move(failure);
  phase_ = Phase::Unwinding;
  // Tried at once: when no range is still writing, the job need not wait for another turn.
  tick_unwinding();
}

void DownloadJob::tick_unwinding() {
  // The part file must not be deleted or written anew while a range's file work still has it;
  // later ticks ask again.
  if (std::ranges::any_of(ranges_, [](const auto& range) { return range->writing(); })) return;
  ranges_.clear();
  remove_part();
  switch (unwind_) {
    case Unwind::Cancelled:
      return finish(cancelled_result());
    case Unwind::Whole:
      // The same attempt, in one stream from the start.
      return send(attempt_url_);
    case Unwind::Failed:
      return attempt_failed(
          std::exchange(settle_failure_, std::nullopt).value_or(at_address(FailureKind::Transport, "")));
  }
}

void DownloadJob::begin_checking() {
  // Ranges are written side by side, so no running digest could follow them in file order. The
  // digest is taken from the finished part file instead, as file work because it reads all of it.
  ranges_.clear();
  phase_ = Phase::Checking;
  checking_ = std::make_shared<FileAnswer<Checked>>();
  driver_->options.file_work(
      [part = part_, download = download_, answer = checking_, wake = driver_->multi.waker()] {
        try {
          answer->value = check_whole(part, download);
        } catch (const std::exception& error) {
          answer->value = {.committed = fail(error.what())};
        }
        answer->ready.store(true);
        wake();
      });
}

DownloadJob::Checked DownloadJob::check_whole(const fs::path& part, const Download& d) {
  if (d.checksum && !d.checksum->blank()) {
    RunningDigest digest(d.checksum->kind);
    if (auto fed = feed_file(digest, part, kResumeReadSize); !fed) {
      return {.committed = fail(fmt::format("{}: {}", shown(part), system_error_text(fed.error().error)))};
    }
    // Checked before the commit, so bytes with a wrong digest do not get the target's name.
    if (!d.checksum->matches(digest.finish())) return {.digest_matches = false};
  }
  return {.committed = commit(part, d)};
}

void DownloadJob::send(std::string url) {
  phase_ = Phase::Receiving;
  attempt_url_ = std::move(url);
  answered_ = false;
  received_ = 0;
  // Stays 0 until the answer shows that the server really goes on from resume_.
  kept_ = 0;
  sent_at_ = Clock::now();
  // The stall clock starts with the request, so waiting for the answer counts as well.
  watch_.moved();
  HttpRequest request{.url = attempt_url_, .cancel = driver_->options.cancel};
  // A file to split asks for its first range alone: no bytes of the
  // others come twice, whatever the server answers.
  asked_first_range_ = splittable() ? range_length() : 0;
  if (resume_ > 0) {
    // Open-ended: with 1000 bytes kept it reads bytes=1000- and asks for the rest.
    request.headers.emplace_back("Range", fmt::format("bytes={}-", resume_));
  } else if (asked_first_range_ > 0) {
    // The end of a range is inclusive, hence the 1 less: a length of 34 asks for bytes=0-33.
    request.headers.emplace_back("Range", fmt::format("bytes=0-{}", asked_first_range_ - 1));
  }
  exchange_ = std::make_unique<HttpExchange>(driver_->multi, std::move(request), *this);
  // A request that could not start gets no callback later, so its end is handled here; the job may
  // already be in another phase when send() returns.
  if (const auto& error = exchange_->start_error()) exchange_ended(std::unexpected(*error));
}

void DownloadJob::settled() {
  using Verdict = PartOutcome::Verdict;
  PartOutcome outcome = writer_->outcome();
  // The outcome is taken out first; the writer goes before the part file is removed or a new
  // request makes another writer.
  writer_.reset();
  report_progress(outcome.written);
  // Cancellation is looked at first, so it also wins over a restart that was waiting for the same
  // writer.
  if (std::exchange(discarding_, false)) {
    remove_part();
    return finish(cancelled_result());
  }
  if (std::exchange(resend_when_settled_, false)) {
    // After a close without a check, Written is the good verdict; another one means the disk
    // failed, and its bytes are no base to go on from.
    if (outcome.verdict != Verdict::Written) {
      return attempt_failed(on_disk(outcome.failure ? outcome.failure->text : std::string()));
    }
    // What came stays: the request goes on from it.
    resume_ = outcome.written;
    if (resume_ == 0) remove_part();
    return send(attempt_url_);
  }
  // The transfer's own failure comes before the verdict, since the writer was closed without a
  // check and has no judgement of the file.
  if (settle_failure_) return attempt_failed(*std::exchange(settle_failure_, std::nullopt));
  switch (outcome.verdict) {
    case Verdict::Passed:
      // The checked bytes took the target's name in the writer's last
      // piece of file work (close() is always given the commit).
      if (!outcome.after.value()) return finish(std::unexpected(on_disk(std::move(outcome.after->error()))));
      return finish({});
    case Verdict::DigestMismatch:
      return attempt_failed(at_address(FailureKind::DigestMismatch, "контрольная сумма не сошлась"));
    case Verdict::SizeMismatch:
      return attempt_failed(at_address(FailureKind::SizeMismatch,
                                       fmt::format("размер {} вместо {}", outcome.written, *download_.size)));
    case Verdict::DiskFailed:
    case Verdict::Written:
    case Verdict::Discarded:
      break;
  }
  attempt_failed(on_disk(outcome.failure ? outcome.failure->text : std::string()));
}

void DownloadJob::report_progress(uint64_t written) {
  // Called on many turns, so a total equal to the last one told, or still 0, is not told again.
  if (!download_.progress || written == 0 || written == reported_) return;
  reported_ = written;
  download_.progress(written, download_.size);
}

void DownloadJob::attempt_failed(DownloadFailure failure) {
  // Bytes that failed a check are never resumed.
  const bool checked_bad =
      failure.kind == FailureKind::DigestMismatch || failure.kind == FailureKind::SizeMismatch;
  // The size comes from the disk, not from the bytes received, as some of those may not have been
  // written. After ranges the part is already gone, so the next attempt starts from zero.
  auto status = platform::entry_status(part_);
  bool keep = status && status->size >= kResumeMinimum && !checked_bad;
  if (keep) {
    resume_ = status->size;
  } else {
    resume_ = 0;
    remove_part();
  }
  last_failure_ = std::move(failure);
  if (attempt_ >= kDownloadAttempts) {
    // Removes a part kept a moment ago for a resumption that will not come.
    remove_part();
    return finish(std::unexpected(last_failure_));
  }
  phase_ = Phase::Pausing;
  wake_at_ = Clock::now() + retry_pause(last_failure_, attempt_);
}

void DownloadJob::remove_part() {
  if (part_.empty()) return;
  std::error_code ignored;
  fs::remove(part_, ignored);
}

void DownloadJob::finish_cancelled() {
  // Ended before the writer is discarded, so that no further piece is handed to it.
  exchange_.reset();
  held_ = false;
  if (writer_) {
    // The part file goes once the file work has let it go.
    writer_->discard();
    discarding_ = true;
    phase_ = Phase::Settling;
    return;
  }
  remove_part();
  finish(cancelled_result());
}

DownloadResult DownloadJob::cancelled_result() {
  return std::unexpected(
      DownloadFailure{.kind = FailureKind::Cancelled, .reason = std::string(kInstallCancelledText)});
}

// The driver is told last, when the result and the phase are already in place for it to read.
void DownloadJob::finish(DownloadResult result) {
  exchange_.reset();
  result_ = std::move(result);
  phase_ = Phase::Done;
  driver_->finished(*this);
}

}  // namespace zelvik

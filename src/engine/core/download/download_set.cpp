// The transfer engine behind download_all, download_file and download_to:
// every download is a small state machine, and one thread drives all of them
// on one multi handle of the shared client. Checks of files already on disk,
// folders, part files and renames are file work; bodies are hashed and
// written by their PartWriter as they arrive.
#include "engine/core/download/download_set.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <unordered_map>

#include "base/failure.hpp"
#include "engine/core/download/connection_bound.hpp"
#include "engine/core/download/download.hpp"
#include "engine/core/download/line_pace.hpp"
#include "engine/core/download/range_fetch.hpp"
#include "engine/core/download/server_limits.hpp"
#include "engine/core/download/stall_rule.hpp"
#include "engine/core/download/transfer_receiver.hpp"
#include "engine/core/download/verify_file.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/net/http_client_cache.hpp"
#include "engine/core/net/http_exchange.hpp"
#include "engine/core/net/network_error.hpp"
#include "engine/core/net/url.hpp"
#include "engine/core/runtime/worker_pool.hpp"
#include "platform/file_handle.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
namespace fs = std::filesystem;

// How often a driver with a cancel flag looks at it while nothing happens.
constexpr milliseconds kCancelPoll{100};
constexpr milliseconds kIdlePoll{1000};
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
  return error == std::errc() && end != last && *end == '-' && start == offset;
}

bool blank(std::string_view url) { return url.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

class Job;

// What the jobs of one download_all share.
struct Driver {
  HttpMulti& multi;
  const DownloadOptions& options;
  std::function<void(Job&)> finished;
  // Every final answer of a request to a host (the server limits).
  std::function<void(const std::string& host, int status, const HttpHeaders& headers)> answered;
  // The line has room this turn: only then is a quiet transfer stalled.
  bool line_has_room = false;
};

// The host an address names, with its port: what the server limits and the
// connections are counted by.
std::string host_of(std::string_view url) {
  const auto parsed = parse_url(url);
  if (!parsed || !parsed->host) return {};
  return fmt::format("{}:{}", *parsed->host, parsed->port_or_default.value_or(""));
}

// The answer of one piece of file work, read by the driver once it is ready.
template <class T>
struct FileAnswer {
  std::atomic<bool> ready{false};
  T value{};
};

// What the file work found before a download: the target in place, or a
// request to make (its folder made), or the reason not to.
struct Preparation {
  enum class Outcome { Placed, Fetch, BlankUrl, FolderFailed };
  Outcome outcome = Outcome::Fetch;
  std::string folder_error = {};
};

class Job final : public Receiver {
 public:
  Job(size_t index, Download download)
      : index_(index), download_(std::move(download)), host_(host_of(download_.url)) {}

  size_t index() const { return index_; }
  const std::string& host() const { return host_; }
  uint64_t size() const { return download_.size.value_or(0); }
  const DownloadResult& result() const { return result_; }
  bool done() const { return phase_ == Phase::Done; }
  // A request under way, or the ranges of a file fetched in several: what
  // the bound of downloads counts. Once its answer has ended the place is
  // free for the next request while the file work (the last bytes written,
  // the digest, the rename) finishes this one; a retry asks for a place again.
  bool transferring() const { return phase_ == Phase::Receiving || phase_ == Phase::Ranges; }
  // Requests under way: what the bound of requests counts.
  size_t transfers() const {
    if (phase_ == Phase::Receiving) return 1;
    if (phase_ != Phase::Ranges) return 0;
    return static_cast<size_t>(std::ranges::count_if(
        ranges_, [](const auto& range) { return range->state() == RangeFetch::State::Receiving; }));
  }
  // The server answers this file's ranges, and one waits for a place
  // (a retried one past its pause).
  bool wants_range_place(Clock::time_point now) const {
    return phase_ == Phase::Ranges && ranges_.front()->accepted() &&
           std::ranges::any_of(ranges_, [&](const auto& range) { return waits_for_place(*range, now); });
  }
  // The next range's request goes now.
  void start_range(Clock::time_point now) {
    for (auto& range : ranges_) {
      if (!waits_for_place(*range, now)) continue;
      started_in_[range.get()] = attempt_;
      range->start(attempt_url_, part_, static_cast<bool>(download_.progress));
      return;
    }
  }
  // Prepared for a request (the first or a retry), waiting for a place.
  bool ready() const { return phase_ == Phase::Ready; }
  // Prepared, or being prepared, for a first request.
  bool preparing() const { return phase_ == Phase::Placing || phase_ == Phase::Ready; }

  // The job's next request may go now.
  void take_place() {
    if (attempt_ == 0 && download_.skip && download_.skip()) return finish({});
    begin_attempt();
  }

  void start(Driver& driver) {
    driver_ = &driver;
    if (cancelled()) return finish_cancelled();
    phase_ = Phase::Placing;
    preparation_ = std::make_shared<FileAnswer<Preparation>>();
    // Nothing on disk to look at or make: decided here, and the request goes
    // without a hand-over to another thread and back first.
    if (!touches_disk(download_)) {
      preparation_->value = prepare(download_);
      return prepared();
    }
    driver.options.file_work([download = download_, answer = preparation_, wake = driver.multi.waker()] {
      try {
        answer->value = prepare(download);
      } catch (const std::exception& error) {
        answer->value = {.outcome = Preparation::Outcome::FolderFailed, .folder_error = error.what()};
      }
      answer->ready.store(true);
      wake();
    });
  }

  // Looks at timers, checks, file work and the cancel flag; called on every turn.
  void tick() {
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
        if (held_ && (writer_->failure() || !writer_->full())) {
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
          if (!checked.digest_matches) {
            return attempt_failed(at_address(FailureKind::DigestMismatch, "контрольная сумма не сошлась"));
          }
          if (!checked.committed)
            return finish(std::unexpected(on_disk(std::move(checked.committed.error()))));
          finish({});
        }
        break;
      default:
        break;
    }
  }

  // The end of the driver's turn: what arrived goes to the file work.
  void end_turn() {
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

  // When the job next needs a look without anything arriving: the end of its
  // pause, a retried range's, or its stall deadline (past one while the
  // line has no room: looked at again with the line's next window).
  std::optional<Clock::time_point> wake_at() const {
    if (phase_ == Phase::Pausing) return wake_at_;
    const auto now = Clock::now();
    std::optional<Clock::time_point> at = stall_deadline();
    if (at && *at <= now) at = now + kLineLook;
    if (phase_ == Phase::Ranges) {
      for (const auto& range : ranges_) {
        if (range->state() == RangeFetch::State::Waiting && range->not_before() > now &&
            (!at || range->not_before() < *at)) {
          at = range->not_before();
        }
      }
    }
    return at;
  }

  // The exchange of this job came to its outcome.
  void exchange_ended(NetworkResult<void> outcome) override {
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
    std::optional<DownloadFailure> failure = std::exchange(failure_, std::nullopt);
    if (!failure && !outcome) failure = transfer_failure(outcome.error(), answered_, attempt_url_);
    // A request that ended before its answer was taken wrote nothing.
    if (!writer_) return attempt_failed(failure.value_or(at_address(FailureKind::Transport, "")));
    phase_ = Phase::Settling;
    settle_failure_ = std::move(failure);
    // Checked bytes take the target's name in the same piece of file work.
    writer_->close(!settle_failure_, [part = part_, download = download_] { return commit(part, download); });
  }

  // HttpAnswerHandler: the final answer of the current request.
  bool on_answer(int status, const HttpHeaders& headers) override {
    answered_ = true;
    answered_at_ = Clock::now();
    note_round_trip(answered_at_ - sent_at_);
    watch_.moved();
    driver_->answered(host_, status, headers);
    failure_ = status_failure(status, attempt_url_, headers);
    if (failure_) return false;
    if (asked_first_range_) {
      // A whole answer: the server does not answer ranges, and this is the file.
      if (status == 200) ranges_refused_ = true;
      if (status == 206) {
        if (content_range_is(find_header(headers, "content-range"), 0, asked_first_range_ - 1,
                             *download_.size)) {
          start_ranges();
          return true;
        }
        // Another range than asked: the file again, whole.
        ranges_refused_ = true;
        restart_ = true;
        return false;
      }
    }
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
    if (download_.checksum && !download_.checksum->blank()) plan.checksum = download_.checksum;
    writer_ =
        std::make_unique<PartWriter>(std::move(plan), driver_->options.file_work, driver_->multi.waker());
    return true;
  }

  BodyPiece on_body(std::string_view piece) override {
    if (auto failed = writer_->failure()) {
      failure_ = on_disk(std::move(failed->text));
      return BodyPiece::Refused;
    }
    if (writer_->full()) {
      held_ = true;
      return BodyPiece::Held;
    }
    watch_.moved();
    count_line_bytes(piece.size());
    received_ += piece.size();
    writer_->add(piece);
    return BodyPiece::Taken;
  }

  // This download's transfer slowest to end that may give up its place, and
  // the seconds it would take at its pace: a range that may give part of
  // what it lacks to a range of its own, or a small file in one stream
  // that may be asked again from its start on another connection (as a
  // stalled one is: range is null then).
  struct Slowest {
    RangeFetch* range = nullptr;
    double left = 0;
    double pace = 0;
  };
  Slowest slowest_transfer(Clock::time_point now) const {
    Slowest slowest;
    if (phase_ == Phase::Receiving) {
      if (!download_.size || !may_ask_again(stage(), watch_)) return slowest;
      if (now - (answered_ ? answered_at_ : sent_at_) < kPaceKnownAfter) return slowest;
      const uint64_t lacking = *download_.size - std::min(*download_.size, kept_ + received_);
      // An answer that has not begun while the line has room: the request
      // waits behind others on a connection the line holds back.
      if (!answered_) return {nullptr, static_cast<double>(lacking), 0};
      const double pace =
          static_cast<double>(received_) / std::chrono::duration<double>(now - answered_at_).count();
      return {nullptr, static_cast<double>(lacking) / std::max(pace, 1.0), pace};
    }
    if (phase_ != Phase::Ranges) return slowest;
    for (const auto& range : ranges_) {
      const auto pace = range->pace(now);
      if (!pace || range->state() != RangeFetch::State::Receiving || range->lacking() < 2 * kSplitPieceMin)
        continue;
      const double left = static_cast<double>(range->lacking()) / std::max(*pace, 1.0);
      if (left > slowest.left) slowest = {range.get(), left, *pace};
    }
    return slowest;
  }

  // Asks `slowest` again; a range gives the end of what it lacks to a range
  // of its own, sized so that both end about together: the new one at the
  // pace the line has to spare.
  void relieve(const Slowest& slowest, double spare_pace) {
    if (!slowest.range) return restart_stalled();
    const double fresh = std::max(spare_pace, slowest.pace);
    const uint64_t lacking = slowest.range->lacking();
    const auto share = static_cast<uint64_t>(static_cast<double>(lacking) * slowest.pace /
                                             std::max(slowest.pace + fresh, 1.0));
    ranges_.push_back(slowest.range->split(std::clamp(share, kSplitPieceMin, lacking - kSplitPieceMin)));
  }

 private:
  enum class Phase {
    Queued,
    Placing,
    Ready,
    Receiving,
    Settling,
    Pausing,
    // A file fetched in ranges: they are under way, or being stopped (their
    // file work let go of the part file), or the whole file is being checked.
    Ranges,
    Unwinding,
    Checking,
    Done
  };
  // What follows once the ranges are stopped.
  enum class Unwind { Cancelled, Whole, Failed };
  // The whole file checked after its ranges, and put in place.
  struct Checked {
    bool digest_matches = true;
    Status committed = {};
  };

  static bool touches_disk(const Download& d) { return d.place || d.keep_good_file || !d.folder_made; }

  // As file work unless it touches no disk: the target put in place without a
  // download, or the reason a download cannot start, or its folder made.
  static Preparation prepare(const Download& d) {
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

  // As file work: the checked part file takes the target's name (or goes).
  static Status commit(const fs::path& part, const Download& d) {
    Status finished = finish_download(part, d.target, d.checksum, d.size);
    if (finished && d.after) run_after(d.after);
    return finished;
  }

  // True when the target is in place without a download.
  static bool place(const Download& d) {
    try {
      if (d.place && d.place()) return true;
      if (!d.keep_good_file) return false;
      if (!platform::entry_status(d.target)) return false;
      if (verify_file(d.target, d.checksum, d.size)) return true;
    } catch (...) {
      // A failed check counts as a file to fetch again.
    }
    if (d.keep_good_file) {
      std::error_code ignored;
      fs::remove(d.target, ignored);
    }
    return false;
  }

  // A failure of the address this attempt asked for.
  DownloadFailure at_address(FailureKind kind, std::string reason) const {
    return {.kind = kind, .address = attempt_url_, .reason = std::move(reason)};
  }
  static DownloadFailure on_disk(std::string reason) {
    return {.kind = FailureKind::Disk, .reason = std::move(reason)};
  }

  // The store is an optimisation: its failures never fail a download.
  static void run_after(const std::function<void()>& after) {
    try {
      after();
    } catch (...) {
    }
  }

  void prepared() {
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
    part_ = part_path(download_.target);
    phase_ = Phase::Ready;
  }

  bool cancelled() const { return driver_->options.cancel != nullptr && driver_->options.cancel->load(); }

  // Where this download's request stands, as the stall rule reads it.
  TransferStage stage() const {
    return {.under_way = phase_ == Phase::Receiving,
            .answered = writer_ != nullptr,
            .held = held_,
            .complete = download_.size && kept_ + received_ >= *download_.size};
  }

  // When the transfer counts as stalled: this download's request, or the
  // first of its ranges to.
  std::optional<Clock::time_point> stall_deadline() const {
    if (phase_ == Phase::Ranges) {
      std::optional<Clock::time_point> first;
      for (const auto& range : ranges_) {
        if (auto at = range->stall_deadline(); at && (!first || *at < *first)) first = at;
      }
      return first;
    }
    if (phase_ != Phase::Receiving) return std::nullopt;
    return zelvik::stall_deadline(stage(), watch_, driver_->options.stall_after);
  }

  // Asked again once its writer (if its answer has begun) has written what
  // came and let go of the part file: the request then asks for the rest
  // from the byte it stopped at, into the same part file, the digest fed
  // with what is there. The connection that stopped moving is closed; the
  // request goes on one idle in the pool, or a new one.
  void restart_stalled() {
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

  void begin_attempt() {
    if (cancelled()) return finish_cancelled();
    ++attempt_;
    // A cache in front of the server may keep a missing or refused answer.
    bool bust_cache = attempt_ > 1 && (last_failure_.is_status(404) || last_failure_.is_status(403));
    send(bust_cache ? add_nocache(download_.url) : download_.url);
  }

  // A resumption goes on in one stream, and a server that refused ranges
  // gets one.
  bool splittable() const {
    return !ranges_refused_ && resume_ == 0 && download_.size && *download_.size >= kSplitFrom;
  }

  // Each range's length but the last's.
  uint64_t range_length() const {
    const uint64_t size = *download_.size;
    const uint64_t count = std::clamp<uint64_t>((size + kRangeSize - 1) / kRangeSize, 2, kRangesPerFile);
    return (size + count - 1) / count;
  }

  // The server answered the first range as asked: the others go on
  // connections of their own.
  void start_ranges() {
    phase_ = Phase::Ranges;
    ranges_.clear();
    const uint64_t size = *download_.size;
    const uint64_t length = range_length();
    for (uint64_t first = 0; first < size; first += length) {
      ranges_.push_back(std::make_unique<RangeFetch>(driver_->multi, driver_->options, first,
                                                     std::min(length, size - first), size));
    }
    for (auto& range : ranges_) {
      range->on_status(
          [this](int status, const HttpHeaders& headers) { driver_->answered(host_, status, headers); });
    }
    started_in_.clear();
    started_in_[ranges_.front().get()] = attempt_;
    ranges_.front()->adopt(std::move(exchange_), attempt_url_, part_, static_cast<bool>(download_.progress));
  }

  static bool waits_for_place(const RangeFetch& range, Clock::time_point now) {
    return range.state() == RangeFetch::State::Waiting && range.may_start(now);
  }

  // A range that failed is asked again on its own for what it lacks, the
  // file's other ranges going on: a failure counts as the file's next
  // attempt (the ranges that fail in one attempt, as a refusing server's
  // answers to several of them, count once), and the range waits as the
  // attempt would. Past the file's last attempt the file fails.
  void range_failed(RangeFetch& range) {
    DownloadFailure failure = range.failure().value_or(at_address(FailureKind::Transport, ""));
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

  // The wait after a failed attempt n: n times the step, or what the
  // server's Retry-After asked for when that is longer.
  milliseconds retry_pause(const DownloadFailure& failure, int attempt) const {
    const milliseconds step = kDownloadRetryStep * std::max(attempt, 1);
    return driver_->options.retry_wait(std::max(step, failure.retry_after.value_or(milliseconds{0})));
  }

  void tick_ranges() {
    using State = RangeFetch::State;
    if (cancelled()) return unwind(Unwind::Cancelled);
    uint64_t written = 0;
    size_t done = 0;
    for (auto& range : ranges_) {
      range->tick();
      written += range->written();
      switch (range->state()) {
        case State::Refused:
          ranges_refused_ = true;
          return unwind(Unwind::Whole);
        case State::Failed:
          range_failed(*range);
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
    if (done == ranges_.size()) begin_checking();
  }

  // Stops every range; what follows waits until their file work has let
  // go of the part file, which then goes.
  void unwind(Unwind after, std::optional<DownloadFailure> failure = std::nullopt) {
    for (auto& range : ranges_) range->stop();
    unwind_ = after;
    settle_failure_ = std::move(failure);
    phase_ = Phase::Unwinding;
    tick_unwinding();
  }

  void tick_unwinding() {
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

  // Every range is in: the whole part file is hashed (no digest ran as the
  // ranges arrived), then takes the target's name.
  void begin_checking() {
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

  static Checked check_whole(const fs::path& part, const Download& d) {
    if (d.checksum && !d.checksum->blank()) {
      RunningDigest digest(d.checksum->kind);
      if (auto fed = feed_file(digest, part, kResumeReadSize); !fed) {
        return {.committed = fail(fmt::format("{}: {}", shown(part), system_error_text(fed.error().error)))};
      }
      if (!d.checksum->matches(digest.finish())) return {.digest_matches = false};
    }
    return {.committed = commit(part, d)};
  }

  void send(std::string url) {
    phase_ = Phase::Receiving;
    attempt_url_ = std::move(url);
    answered_ = false;
    received_ = 0;
    kept_ = 0;
    sent_at_ = Clock::now();
    watch_.moved();
    HttpRequest request{.url = attempt_url_, .cancel = driver_->options.cancel};
    // A file to split asks for its first range alone: no bytes of the
    // others come twice, whatever the server answers.
    asked_first_range_ = splittable() ? range_length() : 0;
    if (resume_ > 0) {
      request.headers.emplace_back("Range", fmt::format("bytes={}-", resume_));
    } else if (asked_first_range_ > 0) {
      request.headers.emplace_back("Range", fmt::format("bytes=0-{}", asked_first_range_ - 1));
    }
    exchange_ = std::make_unique<HttpExchange>(driver_->multi, std::move(request), *this);
    if (const auto& error = exchange_->start_error()) exchange_ended(std::unexpected(*error));
  }

  // The file work of the attempt is done.
  void settled() {
    using Verdict = PartOutcome::Verdict;
    PartOutcome outcome = writer_->outcome();
    writer_.reset();
    report_progress(outcome.written);
    if (std::exchange(discarding_, false)) {
      remove_part();
      return finish(cancelled_result());
    }
    if (std::exchange(resend_when_settled_, false)) {
      if (outcome.verdict != Verdict::Written) {
        return attempt_failed(on_disk(outcome.failure ? outcome.failure->text : std::string()));
      }
      // What came stays: the request goes on from it.
      resume_ = outcome.written;
      if (resume_ == 0) remove_part();
      return send(attempt_url_);
    }
    if (settle_failure_) return attempt_failed(*std::exchange(settle_failure_, std::nullopt));
    switch (outcome.verdict) {
      case Verdict::Passed:
        // The checked bytes took the target's name in the writer's last
        // piece of file work (close() is always given the commit).
        if (!outcome.after.value())
          return finish(std::unexpected(on_disk(std::move(outcome.after->error()))));
        return finish({});
      case Verdict::DigestMismatch:
        return attempt_failed(at_address(FailureKind::DigestMismatch, "контрольная сумма не сошлась"));
      case Verdict::SizeMismatch:
        return attempt_failed(at_address(
            FailureKind::SizeMismatch, fmt::format("размер {} вместо {}", outcome.written, *download_.size)));
      case Verdict::DiskFailed:
      case Verdict::Written:
      case Verdict::Discarded:
        break;
    }
    attempt_failed(on_disk(outcome.failure ? outcome.failure->text : std::string()));
  }

  void report_progress(uint64_t written) {
    if (!download_.progress || written == 0 || written == reported_) return;
    reported_ = written;
    download_.progress(written, download_.size);
  }

  void attempt_failed(DownloadFailure failure) {
    // Bytes that failed a check are never resumed.
    const bool checked_bad =
        failure.kind == FailureKind::DigestMismatch || failure.kind == FailureKind::SizeMismatch;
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
      remove_part();
      return finish(std::unexpected(last_failure_));
    }
    phase_ = Phase::Pausing;
    wake_at_ = Clock::now() + retry_pause(last_failure_, attempt_);
  }

  void remove_part() {
    if (part_.empty()) return;
    std::error_code ignored;
    fs::remove(part_, ignored);
  }

  void finish_cancelled() {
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

  static DownloadResult cancelled_result() {
    return std::unexpected(
        DownloadFailure{.kind = FailureKind::Cancelled, .reason = std::string(kInstallCancelledText)});
  }

  void finish(DownloadResult result) {
    exchange_.reset();
    result_ = std::move(result);
    phase_ = Phase::Done;
    driver_->finished(*this);
  }

  size_t index_;
  Download download_;
  std::string host_;
  Driver* driver_ = nullptr;
  Phase phase_ = Phase::Queued;
  std::shared_ptr<FileAnswer<Preparation>> preparation_;
  std::shared_ptr<FileAnswer<Checked>> checking_;
  DownloadResult result_;

  fs::path part_;
  int attempt_ = 0;
  DownloadFailure last_failure_;
  uint64_t resume_ = 0;
  Clock::time_point wake_at_;
  uint64_t reported_ = 0;

  std::string attempt_url_;
  std::unique_ptr<HttpExchange> exchange_;
  bool answered_ = false;
  Clock::time_point sent_at_{}, answered_at_{};
  bool restart_ = false;
  // The length of the first range the current request asks for (0: none): kept,
  // as splittable() may change before its answer.
  uint64_t asked_first_range_ = 0;
  bool held_ = false;
  std::optional<DownloadFailure> failure_;
  std::unique_ptr<PartWriter> writer_;
  std::optional<DownloadFailure> settle_failure_;
  bool discarding_ = false;
  bool resend_when_settled_ = false;  // a stalled request, its writer being let go
  uint64_t received_ = 0;             // body bytes of the current request
  uint64_t kept_ = 0;                 // bytes of the part file it appends to
  StallWatch watch_;

  std::vector<std::unique_ptr<RangeFetch>> ranges_;
  // The attempt in which each range's request went.
  std::unordered_map<const RangeFetch*, int> started_in_;
  bool ranges_refused_ = false;
  Unwind unwind_ = Unwind::Failed;
};

}  // namespace

void post_file_work(std::function<void()> work) { blocking_pool().post(std::move(work)); }

std::chrono::milliseconds real_retry_wait(std::chrono::milliseconds wait) { return wait; }

std::string DownloadFailure::text() const {
  if (address.empty()) return reason;
  if (kind == FailureKind::HttpStatus) return fmt::format("{} → {}", address, reason);
  return fmt::format("{}: {}", address, reason);
}

Status download_one(Download download, const DownloadOptions& options) {
  std::vector<Download> one;
  one.push_back(std::move(download));
  return download_all(std::move(one), options).front();
}

std::vector<DownloadResult> download_all(
    std::vector<Download> downloads, const DownloadOptions& options,
    const std::function<void(size_t, const DownloadResult&)>& on_finished) {
  const size_t concurrency = std::max<size_t>(options.concurrency, 1);
  // Ranges may fill every connection a host is given, whatever the files at
  // once: a set of a few large files (a build's mods) needs them all on a
  // lossy line. Sets without ranges stay at their files at once.
  const size_t request_bound = std::max({concurrency, kRangesPerFile, kConnectionsPerHost});
  // As many connections as requests in flight, up to the bound per host.
  const size_t connections = std::min(request_bound, kConnectionsPerHost);
  HttpMulti multi(http_client(), {.connections_per_host = connections,
                                  .streams_per_connection = (request_bound + connections - 1) / connections});
  std::vector<std::unique_ptr<Job>> jobs;
  jobs.reserve(downloads.size());
  // The largest first; the rest keep their order.
  std::vector<size_t> order(downloads.size());
  for (size_t i = 0; i < downloads.size(); ++i) {
    order[i] = i;
    jobs.push_back(std::make_unique<Job>(i, std::move(downloads[i])));
  }
  std::ranges::stable_sort(order, std::greater<>(), [&](size_t i) { return jobs[i]->size(); });
  std::vector<Job*> active;
  size_t ended = 0, next = 0;
  ServerLimits limits(request_bound);
  ConnectionGrowth growth;
  LineShare share;
  LinePace line;
  // A host's requests under way, counted on each turn.
  std::map<std::string, size_t, std::less<>> to_host;
  auto count_to_hosts = [&] {
    // Kept from turn to turn: a set has few hosts, and a turn makes no nodes.
    for (auto& [host, n] : to_host) n = 0;
    for (Job* job : active) {
      if (const size_t n = job->transfers()) to_host[job->host()] += n;
    }
  };
  Driver driver{multi, options,
                [&](Job& job) {
                  ++ended;
                  if (on_finished) on_finished(job.index(), job.result());
                },
                [&](const std::string& host, int status, const HttpHeaders& headers) {
                  const auto retry_after = status_failure(status, host, headers);
                  size_t& under_way = to_host[host];
                  limits.answered(host, status, std::max<size_t>(under_way, 1),
                                  retry_after ? retry_after->retry_after : std::nullopt, Clock::now());
                  // A refused request ends here: the next refusal of the
                  // turn finds one fewer under way.
                  if (ServerLimits::is_refusal(status) && under_way > 0) --under_way;
                }};
  auto drop_done = [&] { std::erase_if(active, [](Job* job) { return job->done(); }); };
  auto count = [&](bool (Job::*state)() const) {
    return static_cast<size_t>(std::ranges::count_if(active, [&](Job* job) { return (job->*state)(); }));
  };
  // The bound counts requests under way; a download whose answer has ended
  // finishes its file beside them. The next downloads are prepared meanwhile
  // (their present files checked, their folders made), as many as the bound,
  // so that each takes a place the moment one is free. At most twice the
  // bound are started and not finished, which bounds the bytes waiting for
  // the disk (kPartHighMark each).
  auto room_to_prepare = [&] {
    return next < jobs.size() && count(&Job::preparing) < concurrency && active.size() < 2 * concurrency;
  };
  auto requests = [&] {
    size_t n = 0;
    for (Job* job : active) n += job->transfers();
    return n;
  };
  // The requests this set may have under way now: the plan's bound, within
  // what the line carries for every set of the process together.
  auto allowed = [&](size_t mine) {
    const size_t line_bound = line_transfer_bound(line.best(), request_bound);
    const size_t others = line_transfers() - std::min(line_transfers(), mine);
    return std::min(request_bound, std::max<size_t>(line_bound - std::min(line_bound, others), 1));
  };
  // A request to the host may go now, as its server's limits and the growth
  // of its connections allow.
  auto host_takes = [&](const std::string& host, Clock::time_point now) {
    const size_t n = to_host[host];
    return limits.may_send(host, n, now) && growth.may_send(host, n, now);
  };
  auto sent_to = [&](const std::string& host) { growth.sent(host, ++to_host[host]); };
  auto range_waits = [&](Clock::time_point now) {
    return std::ranges::any_of(active, [&](Job* job) { return job->wants_range_place(now); });
  };
  // Ranges of files under way first: they finish a file.
  auto give_places = [&] {
    const auto now = Clock::now();
    count_to_hosts();
    size_t in_flight = requests();
    const size_t bound = allowed(in_flight);
    for (Job* job : active) {
      while (in_flight < bound && job->wants_range_place(now) && host_takes(job->host(), now)) {
        job->start_range(now);
        sent_to(job->host());
        ++in_flight;
      }
    }
    size_t running = count(&Job::transferring);
    for (Job* job : active) {
      if (running >= concurrency || in_flight >= bound) break;
      if (job->done() || !job->ready() || !host_takes(job->host(), now)) continue;
      job->take_place();
      if (job->transferring()) ++running;
      if (const size_t n = job->transfers()) {
        sent_to(job->host());
        in_flight += n;
      }
    }
    share.set(in_flight);
  };
  // Something waits for a place that it may take now.
  auto startable = [&] {
    const auto now = Clock::now();
    count_to_hosts();
    const size_t in_flight = requests();
    if (in_flight >= allowed(in_flight)) return false;
    const bool place_free = count(&Job::transferring) < concurrency;
    return std::ranges::any_of(active, [&](Job* job) {
      if (job->done()) return false;
      const bool waits = job->wants_range_place(now) || (place_free && job->ready());
      return waits && host_takes(job->host(), now);
    });
  };
  // Once nothing is left to start, the places that requests give up as they
  // end go to the transfers slowest to end (kSplitWhenLeft), when the line
  // has room for them.
  size_t requests_given = 0, spare = 0;
  auto give_spare_places = [&] {
    const auto now = Clock::now();
    line.sample(now);
    const auto room = line.room();
    driver.line_has_room = room.has_value();
    const size_t now_under_way = requests();
    if (next < jobs.size() || count(&Job::preparing) > 0 || range_waits(now)) {
      spare = 0;
      return;
    }
    spare += requests_given - std::min(requests_given, now_under_way);
    if (!room) return;
    for (; spare > 0; --spare) {
      Job* owner = nullptr;
      Job::Slowest slowest;
      for (Job* job : active) {
        if (job->done()) continue;
        if (auto candidate = job->slowest_transfer(now); candidate.left > slowest.left) {
          owner = job;
          slowest = candidate;
        }
      }
      if (!owner || slowest.left < std::chrono::duration<double>(kSplitWhenLeft).count()) return;
      owner->relieve(slowest, *room);
    }
  };
  while (ended < jobs.size()) {
    while (room_to_prepare()) {
      Job* job = jobs[order[next++]].get();
      active.push_back(job);
      job->start(driver);
    }
    drop_done();
    count_to_hosts();
    for (Job* job : active) {
      if (!job->done()) job->tick();
    }
    give_spare_places();
    give_places();
    requests_given = requests();
    count_to_hosts();
    multi.perform([](HttpExchange& exchange, NetworkResult<void> outcome) {
      static_cast<Receiver&>(exchange.handler()).exchange_ended(std::move(outcome));
    });
    for (Job* job : active) {
      if (!job->done()) job->end_turn();
    }
    drop_done();
    share.set(requests());
    if (ended == jobs.size() || room_to_prepare() || startable()) continue;
    milliseconds limit = options.cancel != nullptr ? kCancelPoll : kIdlePoll;
    const auto now = Clock::now();
    auto wake_by = [&](Clock::time_point at) {
      limit = std::clamp(std::chrono::ceil<milliseconds>(at - now), milliseconds{0}, limit);
    };
    for (Job* job : active) {
      if (auto at = job->wake_at()) wake_by(*at);
    }
    if (auto at = limits.next_opening(now)) wake_by(*at);
    if (auto at = growth.next_opening(now)) wake_by(*at);
    multi.wait(limit);
  }
  std::vector<DownloadResult> results;
  results.reserve(jobs.size());
  for (auto& job : jobs) results.push_back(job->result());
  return results;
}

}  // namespace zelvik

#include "engine/core/download/range_fetch.hpp"

#include <fmt/format.h>

#include "engine/core/download/line_pace.hpp"

namespace zelvik {

namespace {

DownloadFailure disk_failure(const PartOutcome& outcome) {
  return {.kind = FailureKind::Disk, .reason = outcome.failure ? outcome.failure->text : std::string()};
}

}  // namespace

RangeFetch::RangeFetch(HttpMulti& multi, const DownloadOptions& options, uint64_t first, uint64_t length,
                       uint64_t total)
    : multi_(multi), options_(options), first_(first), length_(length), total_(total) {}

uint64_t RangeFetch::written() const { return kept_ + (writer_ ? writer_->written() : written_); }

std::optional<StallWatch::Clock::time_point> RangeFetch::stall_deadline() const {
  // Before the answer the connection is being made (a far line takes
  // seconds); a held transfer waits for the disk, one with all its bytes
  // only for its end.
  if (state_ != State::Receiving || !answered_ || held_ || taken_ >= length_) return std::nullopt;
  return watch_.deadline(options_.stall_after);
}

std::optional<double> RangeFetch::pace(StallWatch::Clock::time_point now) const {
  if (!answered_ || (state_ != State::Receiving && state_ != State::Done)) return std::nullopt;
  const auto until = ended_at_.value_or(now);
  if (state_ == State::Receiving && until - answered_at_ < kPaceKnownAfter) return std::nullopt;
  const double seconds = std::chrono::duration<double>(until - answered_at_).count();
  return seconds > 0 ? static_cast<double>(taken_) / seconds : std::optional<double>();
}

uint64_t RangeFetch::lacking() const {
  if (state_ != State::Receiving || !writer_) return 0;
  return length_ - taken_;
}

std::unique_ptr<RangeFetch> RangeFetch::split(uint64_t keep) {
  keep += taken_;
  auto rest = std::make_unique<RangeFetch>(multi_, options_, first_ + keep, length_ - keep, total_);
  rest->fresh_connection_ = true;
  length_ = keep;
  shortened_ = true;
  return rest;
}

void RangeFetch::begin(std::string url, std::filesystem::path part, bool wake_on_every_piece, bool answered) {
  state_ = State::Receiving;
  url_ = std::move(url);
  part_ = std::move(part);
  wake_on_every_piece_ = wake_on_every_piece;
  answered_ = answered;
  answered_at_ = StallWatch::Clock::now();
  ended_at_.reset();
  watch_.moved();
}

void RangeFetch::start(std::string url, std::filesystem::path part, bool wake_on_every_piece) {
  begin(std::move(url), std::move(part), wake_on_every_piece, false);
  HttpRequest request{.url = url_, .cancel = options_.cancel, .fresh_connection = fresh_connection_};
  request.headers.emplace_back("Range", fmt::format("bytes={}-{}", first_, first_ + length_ - 1));
  exchange_ = std::make_unique<HttpExchange>(multi_, std::move(request), *this);
  if (const auto& error = exchange_->start_error()) exchange_ended(std::unexpected(*error));
}

void RangeFetch::adopt(std::unique_ptr<HttpExchange> exchange, std::string url, std::filesystem::path part,
                       bool wake_on_every_piece) {
  begin(std::move(url), std::move(part), wake_on_every_piece, true);
  exchange_ = std::move(exchange);
  exchange_->set_handler(*this);
  accept();
}

void RangeFetch::tick() {
  if (state_ == State::Receiving && held_ && (writer_->failure() || !writer_->full())) {
    held_ = false;
    watch_.moved();
    exchange_->resume();
  }
  if (state_ == State::Restarting && (!writer_ || writer_->ended())) restarted();
  if (state_ == State::Settling && writer_->ended()) settled();
}

void RangeFetch::end_turn() {
  // A shortened range that has its bytes lets the rest of its answer go.
  if (state_ == State::Receiving && shortened_ && writer_ && taken_ == length_) {
    exchange_.reset();
    return settle();
  }
  // After the turn's reads: a transfer whose bytes wait in its socket while
  // the driver was held up is no stalled one.
  if (const auto at = stall_deadline(); at && StallWatch::Clock::now() >= *at) return restart_stalled();
  if (state_ == State::Receiving && writer_) writer_->flush();
}

void RangeFetch::stop() {
  exchange_.reset();
  held_ = false;
  if (writer_) writer_->discard();
  if (state_ == State::Receiving || state_ == State::Settling || state_ == State::Restarting) {
    state_ = State::Failed;
  }
}

// The bytes taken so far are kept: they are written down, and the range
// then waits for a place to ask for the rest.
void RangeFetch::restart_stalled() {
  watch_.restarted();
  fresh_connection_ = true;
  exchange_->abandon();
  exchange_.reset();
  state_ = State::Restarting;
  if (writer_) writer_->close(false);
}

void RangeFetch::restarted() {
  if (writer_) {
    PartOutcome outcome = writer_->outcome();
    writer_.reset();
    if (outcome.verdict == PartOutcome::Verdict::DiskFailed) {
      failure_ = disk_failure(outcome);
      state_ = State::Failed;
      return;
    }
    kept_ += outcome.written;
    first_ += outcome.written;
    length_ -= outcome.written;
  }
  taken_ = 0;
  written_ = 0;
  shortened_ = false;  // the next request asks for exactly what is lacking
  state_ = State::Waiting;
}

void RangeFetch::exchange_ended(NetworkResult<void> outcome) {
  exchange_.reset();
  held_ = false;
  if (state_ == State::Refused) return;
  // A shortened range refuses the bytes past its end once it has its own.
  const bool complete = shortened_ && writer_ && taken_ == length_;
  if (!failure_ && !outcome && !complete) failure_ = transfer_failure(outcome.error(), answered_, url_);
  if (!writer_) {
    state_ = State::Failed;
    if (!failure_) failure_ = at_address(FailureKind::Transport, "");
    return;
  }
  settle();
}

// The bytes taken are written; settled() then compares their count with
// the range's (which a restart or a split may have made shorter than the
// writer's plan).
void RangeFetch::settle() {
  ended_at_ = StallWatch::Clock::now();
  state_ = State::Settling;
  writer_->close(false);
}

bool RangeFetch::on_answer(int status, const HttpHeaders& headers) {
  answered_ = true;
  answered_at_ = StallWatch::Clock::now();
  watch_.moved();
  failure_ = status_failure(status, url_);
  if (failure_) return false;
  if (status != 206 ||
      !content_range_is(find_header(headers, "content-range"), first_, first_ + length_ - 1, total_)) {
    state_ = State::Refused;
    return false;
  }
  accept();
  return true;
}

BodyPiece RangeFetch::on_body(std::string_view piece) {
  if (auto failed = writer_->failure()) {
    failure_ = DownloadFailure{.kind = FailureKind::Disk, .reason = std::move(failed->text)};
    return BodyPiece::Refused;
  }
  if (writer_->full()) {
    held_ = true;
    return BodyPiece::Held;
  }
  if (piece.size() > length_ - taken_) {
    if (shortened_) {
      // The bytes past its end are another range's now.
      watch_.moved();
      writer_->add(piece.substr(0, length_ - taken_));
      taken_ = length_;
      return BodyPiece::Refused;
    }
    // Past the range it asked for, bytes would land on the next range's.
    failure_ = at_address(FailureKind::SizeMismatch, fmt::format("диапазон длиннее {} байт", length_));
    return BodyPiece::Refused;
  }
  watch_.moved();
  count_line_bytes(piece.size());
  writer_->add(piece);
  taken_ += piece.size();
  return BodyPiece::Taken;
}

void RangeFetch::accept() {
  accepted_ = true;
  writer_ = std::make_unique<PartWriter>(
      PartWriterPlan{.part = part_, .at = first_, .wake_on_every_piece = wake_on_every_piece_},
      options_.file_work, multi_.waker());
}

void RangeFetch::settled() {
  using Verdict = PartOutcome::Verdict;
  PartOutcome outcome = writer_->outcome();
  writer_.reset();
  written_ = outcome.written;
  if (failure_) {
    state_ = State::Failed;
    return;
  }
  switch (outcome.verdict) {
    case Verdict::Written:
      if (outcome.written == length_) {
        state_ = State::Done;
        return;
      }
      failure_ = at_address(FailureKind::SizeMismatch,
                            fmt::format("диапазон {} байт вместо {}", outcome.written, length_));
      break;
    default:
      failure_ = disk_failure(outcome);
      break;
  }
  state_ = State::Failed;
}

DownloadFailure RangeFetch::at_address(FailureKind kind, std::string reason) const {
  return {.kind = kind, .address = url_, .reason = std::move(reason)};
}

}  // namespace zelvik

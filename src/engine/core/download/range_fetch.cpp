#include "engine/core/download/range_fetch.hpp"

#include <fmt/format.h>

#include "engine/core/download/connection_bound.hpp"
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

TransferStage RangeFetch::stage() const {
  return {.under_way = state_ == State::Receiving,
          .answered = answered_ && writer_ != nullptr,
          .held = held_,
          .complete = taken_ >= length_};
}

std::optional<StallWatch::Clock::time_point> RangeFetch::stall_deadline() const {
  return zelvik::stall_deadline(stage(), watch_, options_.stall_after);
}

void RangeFetch::retry(StallWatch::Clock::time_point not_before) {
  failure_.reset();
  taken_ = 0;
  written_ = 0;
  shortened_ = false;
  answered_ = false;
  not_before_ = not_before;
  state_ = State::Waiting;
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
  rest->told_ = told_;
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
  sent_at_ = StallWatch::Clock::now();
  // A pooled connection that is idle serves as well as a new one: the one
  // that stopped moving was closed when its request was let go.
  HttpRequest request{.url = url_, .cancel = options_.cancel};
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

void RangeFetch::end_turn(bool line_has_room) {
  // A shortened range that has its bytes lets the rest of its answer go.
  if (state_ == State::Receiving && shortened_ && writer_ && taken_ == length_) {
    exchange_.reset();
    return settle();
  }
  // After the turn's reads: a transfer whose bytes wait in its socket while
  // the driver was held up is no stalled one.
  if (stalled(stage(), watch_, options_.stall_after, StallWatch::Clock::now(), line_has_room)) {
    return restart_stalled();
  }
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
    keep_written(outcome.written);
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

void RangeFetch::keep_written(uint64_t written) {
  kept_ += written;
  first_ += written;
  length_ -= written;
}

bool RangeFetch::on_answer(int status, const HttpHeaders& headers) {
  answered_ = true;
  answered_at_ = StallWatch::Clock::now();
  note_round_trip(answered_at_ - sent_at_);
  watch_.moved();
  if (told_) told_(status, headers);
  failure_ = status_failure(status, url_, headers);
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
  written_ = 0;
  const uint64_t asked = length_;
  // The bytes a request wrote are where its answer said they belong (its
  // Content-Range was checked, and nothing past its end was taken): a range
  // that failed asks again only for the rest. A failed write keeps nothing.
  if (outcome.verdict == Verdict::Written) {
    keep_written(outcome.written);
    if (length_ == 0) {
      failure_.reset();
      state_ = State::Done;
      return;
    }
  }
  if (failure_) {
    state_ = State::Failed;
    return;
  }
  switch (outcome.verdict) {
    case Verdict::Written:
      failure_ = at_address(FailureKind::SizeMismatch,
                            fmt::format("диапазон {} байт вместо {}", outcome.written, asked));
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

#pragma once
// One byte range of a file fetched in several, written at its offset into
// the download's one part file. The download's own request asks for the
// first range, and so asks whether the server answers ranges at all: a whole
// answer, or a range other than the one asked for, and the file is fetched
// in one piece instead. A range whose connection stops moving is asked again
// for what it still lacks, on another connection, and so is a range whose
// request failed (a cut, a refusal, a short answer): the bytes it wrote stay
// in the part file, the file's other ranges go on. One slow to end can give
// the end of what it lacks to a range of its own.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/download/part_writer.hpp"
#include "engine/core/download/transfer_receiver.hpp"

namespace zelvik {

class RangeFetch final : public Receiver {
 public:
  // Waiting for a place; under way; stopped on a stall, its bytes being
  // written before it waits again for the rest; its bytes being written
  // after its end; in; failed (what it wrote kept, so it may be asked again
  // for the rest); answered otherwise than asked.
  enum class State { Waiting, Receiving, Restarting, Settling, Done, Failed, Refused };

  RangeFetch(HttpMulti& multi, const DownloadOptions& options, uint64_t first, uint64_t length,
             uint64_t total);

  State state() const { return state_; }
  // The bytes of this range in the part file so far.
  uint64_t written() const;
  const std::optional<DownloadFailure>& failure() const { return failure_; }
  // True while file work of this range may still touch the part file.
  bool writing() const { return writer_ && !writer_->ended(); }
  // The server answered this range as asked.
  bool accepted() const { return accepted_; }
  // Its request's answer has begun.
  bool answered() const { return answered_; }
  // Where the range's transfer stands, as the stall rule reads it.
  TransferStage stage() const;
  // When the range counts as stalled, while it is under way.
  std::optional<StallWatch::Clock::time_point> stall_deadline() const;
  // A failed range waits again for a place, from `not_before` on, to ask for
  // what it still lacks.
  void retry(StallWatch::Clock::time_point not_before);
  // False while a retried range waits out its pause.
  bool may_start(StallWatch::Clock::time_point now) const { return now >= not_before_; }
  StallWatch::Clock::time_point not_before() const { return not_before_; }
  // Called with every final answer's status and headers (the set's server limits).
  void on_status(std::function<void(int, const HttpHeaders&)> told) { told_ = std::move(told); }
  // The bytes a second its request has carried since its answer: once under
  // way for kPaceKnownAfter, or once done; nothing otherwise.
  std::optional<double> pace(StallWatch::Clock::time_point now) const;
  // The bytes it still lacks while its answer comes; 0 otherwise.
  uint64_t lacking() const;
  // Ends this range `keep` bytes on from what it has taken (keep < lacking());
  // the rest is the range returned, waiting for a place.
  std::unique_ptr<RangeFetch> split(uint64_t keep);

  // Asks for the range, or for what it still lacks.
  void start(std::string url, std::filesystem::path part, bool wake_on_every_piece);
  // Takes over the answer of the download's own request: this range, as asked.
  void adopt(std::unique_ptr<HttpExchange> exchange, std::string url, std::filesystem::path part,
             bool wake_on_every_piece);
  // Looks at a held transfer and at the file work; on every turn.
  void tick();
  // The end of the driver's turn: a stalled transfer is let go (only while
  // the line has room), what arrived goes to the file work.
  void end_turn(bool line_has_room = true);
  // Stops the transfer; bytes not yet written are dropped. writing() tells
  // when the part file is let go.
  void stop();

  void exchange_ended(NetworkResult<void> outcome) override;
  bool on_answer(int status, const HttpHeaders& headers) override;
  BodyPiece on_body(std::string_view piece) override;

 private:
  // Under way from now, for the download's address and part file.
  void begin(std::string url, std::filesystem::path part, bool wake_on_every_piece, bool answered);
  void accept();
  void settle();
  void restart_stalled();
  void restarted();
  void settled();
  // What the last request wrote joins what the range keeps.
  void keep_written(uint64_t written);
  DownloadFailure at_address(FailureKind kind, std::string reason) const;

  HttpMulti& multi_;
  const DownloadOptions& options_;
  // What is still asked for: the range, less what earlier requests wrote.
  uint64_t first_, length_;
  uint64_t total_;
  uint64_t kept_ = 0;  // bytes written by earlier requests of this range
  State state_ = State::Waiting;
  std::string url_;
  std::filesystem::path part_;
  bool wake_on_every_piece_ = false;
  std::unique_ptr<HttpExchange> exchange_;
  std::unique_ptr<PartWriter> writer_;
  bool answered_ = false;
  bool accepted_ = false;
  StallWatch::Clock::time_point answered_at_{};
  std::optional<StallWatch::Clock::time_point> ended_at_;
  uint64_t taken_ = 0;
  // Ends before the end its request asked for: the bytes after it are not taken.
  bool shortened_ = false;
  StallWatch::Clock::time_point not_before_{};
  StallWatch::Clock::time_point sent_at_{};
  std::function<void(int, const HttpHeaders&)> told_;
  bool held_ = false;
  uint64_t written_ = 0;
  StallWatch watch_;
  std::optional<DownloadFailure> failure_;
};

}  // namespace zelvik

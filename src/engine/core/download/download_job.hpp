#pragma once
// One download of a set: a small state machine that the set's driver moves
// turn by turn. It prepares its file (as file work), asks for it whole, in
// ranges or from the bytes it has, hands the bytes to its PartWriter, and
// retries, resumes or gives up as its failures say.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/failure.hpp"
#include "base/result.hpp"
#include "engine/core/download/download_set.hpp"
#include "engine/core/download/part_writer.hpp"
#include "engine/core/download/range_fetch.hpp"
#include "engine/core/download/stall_rule.hpp"
#include "engine/core/download/transfer_receiver.hpp"
#include "engine/core/net/http_exchange.hpp"
#include "engine/core/net/network_error.hpp"

namespace zelvik {

class DownloadJob;

// What the jobs of one download_all share.
struct JobDriver {
  HttpMulti& multi;
  const DownloadOptions& options;
  std::function<void(DownloadJob&)> finished;
  // Every final answer of a request to a host (the server limits).
  std::function<void(const std::string& host, int status, const HttpHeaders& headers)> answered;
  // The line has room this turn: only then is a quiet transfer stalled.
  bool line_has_room = false;
};

class DownloadJob final : public Receiver {
 public:
  using Clock = std::chrono::steady_clock;

  DownloadJob(size_t index, Download download);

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
  size_t transfers() const;
  // Requests under way whose answers have begun: those the server has taken.
  size_t answers_begun() const;
  // The server answers this file's ranges, and one waits for a place
  // (a retried one past its pause).
  bool wants_range_place(Clock::time_point now) const;
  // The next range's request goes now.
  void start_range(Clock::time_point now);
  // Prepared for a request (the first or a retry), waiting for a place.
  bool ready() const { return phase_ == Phase::Ready; }
  // Prepared, or being prepared, for a first request.
  bool preparing() const { return phase_ == Phase::Placing || phase_ == Phase::Ready; }

  // The job's next request may go now.
  void take_place();

  void start(JobDriver& driver);

  // Looks at timers, checks, file work and the cancel flag; called on every turn.
  void tick();

  // The end of the driver's turn: what arrived goes to the file work.
  void end_turn();

  // When the job next needs a look without anything arriving: the end of its
  // pause, a retried range's, or its stall deadline (past one while the
  // line has no room: looked at again with the line's next window).
  std::optional<Clock::time_point> wake_at() const;

  // The exchange of this job came to its outcome.
  void exchange_ended(NetworkResult<void> outcome) override;

  // HttpAnswerHandler: the final answer of the current request.
  bool on_answer(int status, const HttpHeaders& headers) override;

  BodyPiece on_body(std::string_view piece) override;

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
  Slowest slowest_transfer(Clock::time_point now) const;

  // Asks `slowest` again; a range gives the end of what it lacks to a range
  // of its own, sized so that both end about together: the new one at the
  // pace the line has to spare.
  void relieve(const Slowest& slowest, double spare_pace);

 private:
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
  static Preparation prepare(const Download& d);

  // As file work: the checked part file takes the target's name (or goes).
  static Status commit(const std::filesystem::path& part, const Download& d);

  // True when the target is in place without a download.
  static bool place(const Download& d);

  // A failure of the address this attempt asked for.
  DownloadFailure at_address(FailureKind kind, std::string reason) const;
  static DownloadFailure on_disk(std::string reason);

  // The store is an optimisation: its failures never fail a download.
  static void run_after(const std::function<void()>& after);

  void prepared();

  bool cancelled() const { return driver_->options.cancel != nullptr && driver_->options.cancel->load(); }

  // This download's requests under way (its own or its ranges'), or only
  // those whose answers have begun.
  size_t requests_under_way(bool answered_only) const;

  // Where this download's request stands, as the stall rule reads it.
  TransferStage stage() const;

  // When the transfer counts as stalled: this download's request, or the
  // first of its ranges to.
  std::optional<Clock::time_point> stall_deadline() const;

  // Asked again once its writer (if its answer has begun) has written what
  // came and let go of the part file: the request then asks for the rest
  // from the byte it stopped at, into the same part file, the digest fed
  // with what is there. The connection that stopped moving is closed; the
  // request goes on one idle in the pool, or a new one.
  void restart_stalled();

  void begin_attempt();

  // A resumption goes on in one stream, and a server that refused ranges
  // gets one.
  bool splittable() const;

  // Each range's length but the last's.
  uint64_t range_length() const;

  // The server answered the first range as asked: the others go on
  // connections of their own.
  void start_ranges();

  static bool waits_for_place(const RangeFetch& range, Clock::time_point now);

  // A range that failed is asked again on its own for what it lacks, the
  // file's other ranges going on: a failure counts as the file's next
  // attempt (the ranges that fail in one attempt, as a refusing server's
  // answers to several of them, count once), and the range waits as the
  // attempt would. Past the file's last attempt the file fails.
  void range_failed(RangeFetch& range);

  // The wait after a failed attempt n: n times the step, or what the
  // server's Retry-After asked for when that is longer.
  std::chrono::milliseconds retry_pause(const DownloadFailure& failure, int attempt) const;

  void tick_ranges();

  // Stops every range; what follows waits until their file work has let
  // go of the part file, which then goes.
  void unwind(Unwind after, std::optional<DownloadFailure> failure = std::nullopt);

  void tick_unwinding();

  // Every range is in: the whole part file is hashed (no digest ran as the
  // ranges arrived), then takes the target's name.
  void begin_checking();

  static Checked check_whole(const std::filesystem::path& part, const Download& d);

  void send(std::string url);

  // The file work of the attempt is done.
  void settled();

  void report_progress(uint64_t written);

  void attempt_failed(DownloadFailure failure);

  void remove_part();

  void finish_cancelled();

  static DownloadResult cancelled_result();

  void finish(DownloadResult result);

  size_t index_;
  Download download_;
  std::string host_;
  JobDriver* driver_ = nullptr;
  Phase phase_ = Phase::Queued;
  std::shared_ptr<FileAnswer<Preparation>> preparation_;
  std::shared_ptr<FileAnswer<Checked>> checking_;
  DownloadResult result_;

  std::filesystem::path part_;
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

}  // namespace zelvik

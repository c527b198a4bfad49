// The transfer engine behind download_all, download_file and download_to:
// every download is a small state machine, and one thread drives all of them
// on one multi handle of the shared client. Checks of files already on disk
// run on the blocking pool; bodies are hashed and written as they arrive.
#include "engine/core/download/download_set.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "base/failure.hpp"
#include "engine/core/download/download.hpp"
#include "engine/core/download/verify_file.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/net/http_client_cache.hpp"
#include "engine/core/net/http_exchange.hpp"
#include "engine/core/net/http_status.hpp"
#include "engine/core/net/network_error.hpp"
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

// The client's own description of a failed body read.
std::string read_failure_text(const NetworkError& error) {
  if (!error.cause) return error.text;
  return fmt::format("{}: {}", error.text, error.root_cause().text);
}

class Job;

// What the jobs of one download_all share.
struct Driver {
  HttpMulti& multi;
  const DownloadOptions& options;
  std::function<void(Job&)> finished;
};

class Job final : public HttpAnswerHandler {
 public:
  Job(size_t index, Download download) : index_(index), download_(std::move(download)) {}
  ~Job() override { close_part(); }

  size_t index() const { return index_; }
  const DownloadResult& result() const { return result_; }
  bool done() const { return phase_ == Phase::Done; }

  void start(Driver& driver) {
    driver_ = &driver;
    if (cancelled()) return finish_cancelled();
    if (!download_.keep_good_file && !download_.place) return begin_download();
    phase_ = Phase::Placing;
    placed_ = std::make_shared<std::atomic<int>>(kPending);
    blocking_pool().post([download = download_, placed = placed_, wake = driver.multi.waker()] {
      placed->store(place(download) ? kPlaced : kNotPlaced);
      wake();
    });
  }

  // Looks at timers, checks and the cancel flag; called on every turn.
  void tick(Clock::time_point now) {
    if (phase_ == Phase::Placing) {
      int placed = placed_->load();
      if (placed == kPending) return;
      if (placed == kPlaced) return succeed();
      begin_download();
    } else if (phase_ == Phase::Pausing) {
      if (cancelled()) return finish_cancelled();
      if (now >= wake_at_) begin_attempt();
    }
  }

  std::optional<Clock::time_point> wake_at() const {
    if (phase_ == Phase::Pausing) return wake_at_;
    return std::nullopt;
  }

  // The exchange of this job came to its outcome.
  void exchange_ended(NetworkResult<void> outcome) {
    exchange_.reset();
    if (restart_) {
      // The server answered a resumption with another part of the file than
      // asked for: what is kept cannot be trusted, so start from zero.
      restart_ = false;
      close_part();
      remove_part();
      resume_ = 0;
      return send(attempt_url_);
    }
    if (cancelled() || (!outcome && outcome.error().cancelled)) return finish_cancelled();
    if (failure_) return attempt_failed(*std::exchange(failure_, std::nullopt));
    if (!outcome) {
      if (answered_) {
        return attempt_failed(at_address(
            FailureKind::BodyCut, fmt::format("обрыв загрузки ({})", read_failure_text(outcome.error()))));
      }
      return attempt_failed(at_address(FailureKind::Transport, network_error_text(outcome.error())));
    }
    if (auto closed = close_part()) return attempt_failed(on_disk(system_error_text(closed)));
    if (digest_) {
      if (!download_.checksum->matches(digest_->finish())) {
        return attempt_failed(at_address(FailureKind::DigestMismatch, "контрольная сумма не сошлась"));
      }
    } else if (download_.size && received_ != *download_.size) {
      return attempt_failed(at_address(FailureKind::SizeMismatch,
                                       fmt::format("размер {} вместо {}", received_, *download_.size)));
    }
    Status finished = finish_download(part_, download_.target, download_.checksum, download_.size);
    remove_part();
    if (!finished) return finish(std::unexpected(on_disk(std::move(finished.error()))));
    succeed();
  }

  // HttpAnswerHandler: the final answer of the current request.
  bool on_answer(int status, const HttpHeaders& headers) override {
    answered_ = true;
    if (status < 200 || status > 299) {
      failure_ = at_address(FailureKind::HttpStatus, status_text(status));
      failure_->status = status;
      return false;
    }
    bool append = resume_ > 0 && status == 206;
    if (append && !range_starts_at(find_header(headers, "content-range"), resume_)) {
      restart_ = true;
      return false;
    }
    digest_.reset();
    if (download_.checksum && !download_.checksum->blank()) {
      digest_.emplace(download_.checksum->kind);
      if (append) {
        if (auto fed = feed_file(*digest_, part_, kResumeReadSize); !fed) {
          failure_ = on_disk(fed.error().opening
                                 ? fmt::format("{}: {}", shown(part_), system_error_text(fed.error().error))
                                 : system_error_text(fed.error().error));
          return false;
        }
      }
    }
    auto opened = platform::FileHandle::create(
        part_, {.existing = append ? platform::ExistingFile::Append : platform::ExistingFile::Truncate});
    if (!opened) {
      failure_ = on_disk(fmt::format("{}: {}", shown(part_), system_error_text(opened.error())));
      return false;
    }
    part_file_ = std::move(*opened);
    received_ = append ? resume_ : 0;
    return true;
  }

  bool on_body(std::string_view piece) override {
    if (digest_) digest_->update(piece);
    received_ += piece.size();
    if (auto error = part_file_.write_all(piece)) {
      failure_ = on_disk(system_error_text(error));
      return false;
    }
    if (download_.progress) download_.progress(received_, download_.size);
    return true;
  }

 private:
  enum class Phase { Queued, Placing, Receiving, Pausing, Done };
  static constexpr int kPending = 0, kPlaced = 1, kNotPlaced = 2;

  // On the blocking pool: true when the target is in place without a download.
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

  bool cancelled() const { return driver_->options.cancel != nullptr && driver_->options.cancel->load(); }

  void begin_download() {
    if (download_.url.find_first_not_of(" \t\r\n\f\v") == std::string::npos) {
      return finish(std::unexpected(DownloadFailure{.reason = std::string(kEmptyUrlText)}));
    }
    if (fs::path folder = download_.target.parent_path(); !folder.empty()) {
      std::error_code error;
      fs::create_directories(folder, error);
      if (error) {
        return finish(
            std::unexpected(on_disk(fmt::format("{}: {}", shown(folder), system_error_text(error)))));
      }
    }
    part_ = part_path(download_.target);
    begin_attempt();
  }

  void begin_attempt() {
    if (cancelled()) return finish_cancelled();
    ++attempt_;
    // A cache in front of the server may keep a missing or refused answer.
    bool bust_cache = attempt_ > 1 && (last_failure_.is_status(404) || last_failure_.is_status(403));
    send(bust_cache ? add_nocache(download_.url) : download_.url);
  }

  void send(std::string url) {
    phase_ = Phase::Receiving;
    attempt_url_ = std::move(url);
    answered_ = false;
    HttpRequest request{.url = attempt_url_, .cancel = driver_->options.cancel};
    if (resume_ > 0) request.headers.emplace_back("Range", fmt::format("bytes={}-", resume_));
    exchange_ = std::make_unique<HttpExchange>(driver_->multi, std::move(request), *this);
    if (const auto& error = exchange_->start_error()) exchange_ended(std::unexpected(*error));
  }

  void attempt_failed(DownloadFailure failure) {
    close_part();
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
    wake_at_ = Clock::now() + driver_->options.retry_wait(kDownloadRetryStep * attempt_);
  }

  // The failure of a write that only closing reported.
  std::error_code close_part() { return part_file_.close(); }

  void remove_part() {
    if (part_.empty()) return;
    std::error_code ignored;
    fs::remove(part_, ignored);
  }

  void succeed() {
    if (download_.after) download_.after();
    finish({});
  }

  void finish_cancelled() {
    exchange_.reset();
    close_part();
    remove_part();
    finish(std::unexpected(
        DownloadFailure{.kind = FailureKind::Cancelled, .reason = std::string(kInstallCancelledText)}));
  }

  void finish(DownloadResult result) {
    exchange_.reset();
    close_part();
    result_ = std::move(result);
    phase_ = Phase::Done;
    driver_->finished(*this);
  }

  size_t index_;
  Download download_;
  Driver* driver_ = nullptr;
  Phase phase_ = Phase::Queued;
  std::shared_ptr<std::atomic<int>> placed_;
  DownloadResult result_;

  fs::path part_;
  int attempt_ = 0;
  DownloadFailure last_failure_;
  uint64_t resume_ = 0;
  Clock::time_point wake_at_;

  std::string attempt_url_;
  std::unique_ptr<HttpExchange> exchange_;
  bool answered_ = false;
  bool restart_ = false;
  std::optional<DownloadFailure> failure_;
  std::optional<RunningDigest> digest_;
  platform::FileHandle part_file_;
  uint64_t received_ = 0;
};

}  // namespace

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
  HttpMulti multi(http_client());
  std::vector<std::unique_ptr<Job>> jobs;
  jobs.reserve(downloads.size());
  for (size_t i = 0; i < downloads.size(); ++i) {
    jobs.push_back(std::make_unique<Job>(i, std::move(downloads[i])));
  }
  std::vector<Job*> active;
  size_t ended = 0, next = 0;
  Driver driver{multi, options, [&](Job& job) {
                  ++ended;
                  if (on_finished) on_finished(job.index(), job.result());
                }};
  const size_t concurrency = std::max<size_t>(options.concurrency, 1);
  auto drop_done = [&] { std::erase_if(active, [](Job* job) { return job->done(); }); };
  while (ended < jobs.size()) {
    while (active.size() < concurrency && next < jobs.size()) {
      Job* job = jobs[next++].get();
      active.push_back(job);
      job->start(driver);
      drop_done();
    }
    auto now = Clock::now();
    for (Job* job : active) {
      if (!job->done()) job->tick(now);
    }
    multi.perform([](HttpExchange& exchange, NetworkResult<void> outcome) {
      static_cast<Job&>(exchange.handler()).exchange_ended(std::move(outcome));
    });
    drop_done();
    if (ended == jobs.size() || (active.size() < concurrency && next < jobs.size())) continue;
    milliseconds limit = options.cancel != nullptr ? kCancelPoll : kIdlePoll;
    for (Job* job : active) {
      if (auto at = job->wake_at()) {
        limit = std::clamp(std::chrono::ceil<milliseconds>(*at - Clock::now()), milliseconds{0}, limit);
      }
    }
    multi.wait(limit);
  }
  std::vector<DownloadResult> results;
  results.reserve(jobs.size());
  for (auto& job : jobs) results.push_back(job->result());
  return results;
}

}  // namespace zelvik

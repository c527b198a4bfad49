#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.hpp"
#include "base/result.hpp"
#include "engine/core/download/checksum.hpp"
#include "engine/core/download/part_writer.hpp"
#include "engine/core/download/stall_rule.hpp"

namespace zelvik {

// The transfer engine: many downloads at once on one multi handle of the
// shared client, each with its retries, resumption and checks. The thread
// that drives the transfers only moves bytes: checks of present files, part
// files, digests and renames are file work on the blocking pool, so that
// many files are hashed and written at once.

inline constexpr int kDownloadAttempts = 3;
// The wait after failed attempt n is n times this.
inline constexpr std::chrono::milliseconds kDownloadRetryStep{400};
// A part file left by a failed attempt is resumed only from this length on.
inline constexpr uint64_t kResumeMinimum = 64ull * 1024 * 1024;

// A file of a known size from this on is fetched in byte ranges on several
// connections when its server answers ranges: on a lossy line one
// connection is held to a small rate whatever the line carries, and a
// multi-megabyte file on one would end a set long after the rest. The
// ranges are about kRangeSize each, at least two and at most kRangesPerFile.
inline constexpr uint64_t kSplitFrom = 2ull * 1024 * 1024;
inline constexpr uint64_t kRangeSize = 1024ull * 1024;
inline constexpr size_t kRangesPerFile = 16;
// A file of this size (0: unknown) is fetched in ranges when its server
// answers them and it is not resumed.
constexpr bool fetched_in_ranges(uint64_t size) { return size >= kSplitFrom; }
// The ranges a file of this size is fetched in.
constexpr uint64_t range_count(uint64_t size) {
  return std::clamp<uint64_t>((size + kRangeSize - 1) / kRangeSize, 2, kRangesPerFile);
}
// Once a set has nothing left to start, nor has any other set of the
// process, and the line has room (line_pace.hpp), the place a request gives
// up when it ends goes to the transfer slowest to end, if that one would
// take kSplitWhenLeft more at its pace: a range lacking twice kSplitPieceMin
// gives the end of it to a range of its own, a file under kSplitFrom in one
// stream goes on from its bytes on another connection (as a stalled one,
// within kStallRestarts). A line that holds some connections to far less
// than others would otherwise end the set on one of them alone. A pace is
// known once a transfer has been answered for kPaceKnownAfter.
inline constexpr std::chrono::milliseconds kSplitWhenLeft{500};
inline constexpr uint64_t kSplitPieceMin = 16ull * 1024;
inline constexpr std::chrono::milliseconds kPaceKnownAfter{500};
// The connections a set opens to one host at most, its requests in flight
// spread evenly over them: enough to fill a lossy line from a server whose
// congestion control holds each connection to what its losses allow, and
// few enough that a server filling the line from one connection does not
// overflow the line's queue with them (64 lost more to resent segments there
// than they gained on the lossy lines).
inline constexpr size_t kConnectionsPerHost = 32;

inline constexpr std::string_view kEmptyUrlText = "пустая ссылка на файл";
// A download stopped by launch_cancel_flag.
inline constexpr std::string_view kInstallCancelledText = "Установка отменена";

// Called on the driving thread, as the bytes are written, with the bytes of
// the file written so far (resumed bytes included) and the expected size.
using DownloadProgressFn = std::function<void(uint64_t received, std::optional<uint64_t> expected)>;

// Given the wait the retry schedule asks for, the wait to take; tests record
// the asked waits and take none.
using RetryWaitFn = std::function<std::chrono::milliseconds(std::chrono::milliseconds)>;
std::chrono::milliseconds real_retry_wait(std::chrono::milliseconds wait);

// Posts the file work to the blocking pool.
void post_file_work(std::function<void()> work);

// One file to fetch. A download with `keep_good_file` keeps an existing
// target that verify_file accepts (download_file); one without always
// fetches (download_to).
struct Download {
  std::string url;
  std::filesystem::path target;
  std::optional<Checksum> checksum = {};
  std::optional<uint64_t> size = {};
  bool keep_good_file = true;
  // The caller has just made the target's folder. Without keep_good_file and
  // `place` nothing is then left to do before the request, which goes without
  // a piece of file work (a hand-over to another thread and back) first.
  bool folder_made = false;
  // Asked as file work before anything else; true when the target has been
  // put in place some other way and nothing is to be fetched.
  std::function<bool()> place = {};
  // Asked on the driving thread just before the first request (the files are
  // prepared ahead of it); true ends the download there as a success with
  // nothing fetched: for a flag that must be read at the very start.
  std::function<bool()> skip = {};
  // Run as file work after every success of this download (the object store
  // adds the file), before the success is reported.
  std::function<void()> after = {};
  DownloadProgressFn progress = {};
};

// What a set of downloads shares.
struct DownloadOptions {
  // Downloads running at once; the rest wait for a free place. The ranges
  // of a file fetched in several take places of their own: up to this
  // bound or kRangesPerFile, whichever is larger, are under way at once.
  size_t concurrency = 1;
  // When raised, every download stops with kInstallCancelledText and removes
  // its part file; nothing is retried after that.
  const std::atomic<bool>* cancel = nullptr;
  RetryWaitFn retry_wait = real_retry_wait;
  // When a transfer that receives nothing counts as stalled.
  std::chrono::milliseconds stall_after = kStallAfter;
  // Where the file work runs.
  FileWorkFn file_work = post_file_work;
};

// Why a download failed: the address it asked for last (empty when the
// failure is not about an address: the disk, a cancel) and the reason on its
// own, for texts that name the file in their own way. Reads as the whole
// sentence where only that matters, so a result converts to a Status.
struct DownloadFailure {
  FailureKind kind = FailureKind::Other;
  int status = 0;  // the HTTP status of a FailureKind::HttpStatus failure
  std::string address = {};
  std::string reason = {};
  // The wait a refusal's Retry-After asked for (a 429 or 503 that gave one).
  std::optional<std::chrono::milliseconds> retry_after = {};

  // "{address} → {reason}" for an HTTP status, "{address}: {reason}" for the
  // rest, the reason alone without an address.
  std::string text() const;
  bool is_status(int code) const { return kind == FailureKind::HttpStatus && status == code; }
  operator std::string() const { return text(); }
};
using DownloadResult = std::expected<void, DownloadFailure>;

// The downloads of the list at `options.concurrency` at once, all on one
// multi handle of the shared client driven by the calling thread, which waits
// until every one has ended; the files start in start_order's order (those
// fetched in ranges first, start_order.hpp), so that no large file is left
// last on one connection. The requests do not all share one multiplexed
// connection: they are spread over up to kConnectionsPerHost connections per
// host, with at most the few streams on each that the set's bound needs
// beyond them. `on_finished` is called on the calling thread, in the order the
// downloads end, with each one's index and result. The results come back in
// list order.
std::vector<DownloadResult> download_all(
    std::vector<Download> downloads, const DownloadOptions& options,
    const std::function<void(size_t, const DownloadResult&)>& on_finished = {});

// download_all of one download.
Status download_one(Download download, const DownloadOptions& options);

}  // namespace zelvik

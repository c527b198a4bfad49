// The driver of a set of downloads: one thread moves every DownloadJob of
// the set on one multi handle of the shared client, turn by turn. It gives
// the places for requests as the plan allows them (the bound of requests in
// flight, the growth of a host's connections, the servers' limits, the
// line's room) and, at the end of a set, the places freed to the transfers
// slowest to end; what each download does with its place is its job's.
#include "engine/core/download/download_set.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>

#include "engine/core/download/connection_bound.hpp"
#include "engine/core/download/download_job.hpp"
#include "engine/core/download/line_pace.hpp"
#include "engine/core/download/server_limits.hpp"
#include "engine/core/download/start_order.hpp"
#include "engine/core/download/transfer_receiver.hpp"
#include "engine/core/net/http_client_cache.hpp"
#include "engine/core/net/http_exchange.hpp"
#include "engine/core/runtime/worker_pool.hpp"

namespace zelvik {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a driver with a cancel flag looks at it while nothing happens.
constexpr milliseconds kCancelPoll{100};
constexpr milliseconds kIdlePoll{1000};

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
  std::vector<std::unique_ptr<DownloadJob>> jobs;
  jobs.reserve(downloads.size());
  std::vector<uint64_t> sizes;
  sizes.reserve(downloads.size());
  for (size_t i = 0; i < downloads.size(); ++i) {
    jobs.push_back(std::make_unique<DownloadJob>(i, std::move(downloads[i])));
    sizes.push_back(jobs.back()->size());
  }
  const std::vector<size_t> order = start_order(sizes);
  std::vector<DownloadJob*> active;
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
    for (DownloadJob* job : active) {
      if (const size_t n = job->transfers()) to_host[job->host()] += n;
    }
  };
  // The hosts that refused in this turn, each with the longest Retry-After
  // its refusals asked for.
  std::map<std::string, std::optional<milliseconds>, std::less<>> refused;
  JobDriver driver{multi, options,
                   [&](DownloadJob& job) {
                     ++ended;
                     if (on_finished) on_finished(job.index(), job.result());
                   },
                   [&](const std::string& host, int status, const HttpHeaders& headers) {
                     if (!ServerLimits::is_refusal(status)) {
                       limits.answered(host, status);
                       return;
                     }
                     const auto failure = status_failure(status, host, headers);
                     const auto retry_after = failure ? failure->retry_after : std::nullopt;
                     auto& wait = refused[host];
                     if (retry_after && (!wait || *retry_after > *wait)) wait = retry_after;
                   }};
  // The refusals of a turn, weighed once the turn has ended. An answer read
  // in the middle of a turn finds the host's requests still holding the
  // answers that end later in the same turn: the server had let go of them
  // before it refused (it frees a place as it writes the last byte), and a
  // limit drawn from them stood above the server's. Each refused request was
  // one more than the host's requests the turn leaves under way; of those,
  // the server held the ones it has answered.
  auto weigh_refusals = [&] {
    if (refused.empty()) return;
    count_to_hosts();
    const auto now = Clock::now();
    for (const auto& [host, retry_after] : refused) {
      size_t taken = 0;
      for (DownloadJob* job : active) {
        if (job->host() == host) taken += job->answers_begun();
      }
      limits.refused(host, to_host[host] + 1, taken, retry_after, now);
    }
    refused.clear();
  };
  auto drop_done = [&] { std::erase_if(active, [](DownloadJob* job) { return job->done(); }); };
  auto count = [&](bool (DownloadJob::*state)() const) {
    return static_cast<size_t>(
        std::ranges::count_if(active, [&](DownloadJob* job) { return (job->*state)(); }));
  };
  // The bound counts requests under way; a download whose answer has ended
  // finishes its file beside them. The next downloads are prepared meanwhile
  // (their present files checked, their folders made), as many as the bound,
  // so that each takes a place the moment one is free. At most twice the
  // bound are started and not finished, which bounds the bytes waiting for
  // the disk (kPartHighMark each).
  auto room_to_prepare = [&] {
    return next < jobs.size() && count(&DownloadJob::preparing) < concurrency &&
           active.size() < 2 * concurrency;
  };
  auto requests = [&] {
    size_t n = 0;
    for (DownloadJob* job : active) n += job->transfers();
    return n;
  };
  // The requests this set may have under way now: the plan's bound, within
  // what the line carries for every set of the process together.
  auto allowed = [&](size_t mine) { return share.bound(line.best(), request_bound, mine); };
  // A request to the host may go now, as its server's limits and the growth
  // of its connections allow.
  auto host_takes = [&](const std::string& host, Clock::time_point now) {
    const size_t n = to_host[host];
    return limits.may_send(host, n, now) && growth.may_send(host, n, now);
  };
  auto sent_to = [&](const std::string& host) { growth.sent(host, ++to_host[host]); };
  auto range_waits = [&](Clock::time_point now) {
    return std::ranges::any_of(active, [&](DownloadJob* job) { return job->wants_range_place(now); });
  };
  // Ranges of files under way first: they finish a file.
  auto give_places = [&] {
    const auto now = Clock::now();
    count_to_hosts();
    size_t in_flight = requests();
    const size_t bound = allowed(in_flight);
    for (DownloadJob* job : active) {
      while (in_flight < bound && job->wants_range_place(now) && host_takes(job->host(), now)) {
        job->start_range(now);
        sent_to(job->host());
        ++in_flight;
      }
    }
    size_t running = count(&DownloadJob::transferring);
    for (DownloadJob* job : active) {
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
    const bool place_free = count(&DownloadJob::transferring) < concurrency;
    return std::ranges::any_of(active, [&](DownloadJob* job) {
      if (job->done()) return false;
      const bool waits = job->wants_range_place(now) || (place_free && job->ready());
      return waits && host_takes(job->host(), now);
    });
  };
  // Once nothing is left to start, the places that requests give up as they
  // end go to the transfers slowest to end (kSplitWhenLeft), when the line
  // has room for them and no other set of the process has work to start:
  // until then the places are kept.
  size_t requests_given = 0, spare = 0;
  auto give_spare_places = [&] {
    const auto now = Clock::now();
    line.sample(now);
    const auto room = line.room();
    driver.line_has_room = room.has_value();
    const size_t now_under_way = requests();
    const bool has_work = next < jobs.size() || count(&DownloadJob::preparing) > 0 || range_waits(now);
    share.starting(has_work);
    if (has_work) {
      spare = 0;
      return;
    }
    spare += requests_given - std::min(requests_given, now_under_way);
    if (!room || share.others_starting()) return;
    for (; spare > 0; --spare) {
      DownloadJob* owner = nullptr;
      DownloadJob::Slowest slowest;
      for (DownloadJob* job : active) {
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
      DownloadJob* job = jobs[order[next++]].get();
      active.push_back(job);
      job->start(driver);
    }
    drop_done();
    count_to_hosts();
    for (DownloadJob* job : active) {
      if (!job->done()) job->tick();
    }
    give_spare_places();
    give_places();
    requests_given = requests();
    count_to_hosts();
    multi.perform([](HttpExchange& exchange, NetworkResult<void> outcome) {
      static_cast<Receiver&>(exchange.handler()).exchange_ended(std::move(outcome));
    });
    for (DownloadJob* job : active) {
      if (!job->done()) job->end_turn();
    }
    drop_done();
    weigh_refusals();
    share.set(requests());
    if (ended == jobs.size() || room_to_prepare() || startable()) continue;
    milliseconds limit = options.cancel != nullptr ? kCancelPoll : kIdlePoll;
    const auto now = Clock::now();
    auto wake_by = [&](Clock::time_point at) {
      limit = std::clamp(std::chrono::ceil<milliseconds>(at - now), milliseconds{0}, limit);
    };
    for (DownloadJob* job : active) {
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

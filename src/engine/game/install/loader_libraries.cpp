#include "engine/game/install/loader_libraries.hpp"

#include <atomic>
#include <optional>
#include <thread>
#include <unordered_map>

#include "base/text.hpp"
#include "base/utf8_path.hpp"
#include "engine/core/archive/archive_unpack.hpp"
#include "engine/core/download/download.hpp"
#include "engine/core/fs/whole_file.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/game/install/library_downloads.hpp"
#include "engine/game/install/remote_sha1.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace fs = std::filesystem;

fs::path failed_check_mark(const fs::path& file) {
  fs::path mark = file;
  mark += utf8_path(".zelvik-broken");
  return mark;
}

bool file_intact(const fs::path& file) {
  if (!platform::entry_status(file)) return false;
  if (platform::entry_status(failed_check_mark(file))) return false;
  if (verify_in_progress.load() > 0 && ascii_lower(path_utf8(file.extension())) == ".jar") {
    return zip_readable(file);
  }
  return true;
}

std::string https_library_url(std::string url) {
  constexpr std::string_view kPlain = "http://";
  if (ascii_lower(std::string_view(url).substr(0, kPlain.size())) == kPlain)
    url.replace(0, kPlain.size(), "https://");
  return url;
}

namespace {

// The digest each selected library is checked against: the one its entry
// publishes, else its ".sha1" file's; nothing for an explicit "none published";
// an error when the ".sha1" file could not be fetched or read. Asked at most
// kLibraryConcurrency at a time.
std::vector<Result<std::optional<std::string>>> expected_digests(
    const std::vector<const LibraryDownload*>& selected) {
  std::vector<Result<std::optional<std::string>>> digests(selected.size(), std::optional<std::string>());
  std::atomic<size_t> next = 0;
  auto work = [&] {
    for (size_t i = next++; i < selected.size(); i = next++) {
      const LibraryDownload& item = *selected[i];
      if (auto published = item.sha1 ? is_sha1_hex(*item.sha1) : std::nullopt) {
        digests[i] = published;
      } else {
        digests[i] = fetch_remote_sha1(item.url + ".sha1");
      }
    }
  };
  {
    std::vector<std::jthread> askers;
    for (size_t n = 0; n < std::min(kLibraryConcurrency, selected.size()); ++n) askers.emplace_back(work);
  }
  return digests;
}

// Each item's outcome, and the first failure in the order the failures came.
struct LoaderFetch {
  std::vector<Status> outcomes;
  std::optional<std::string> first_failure;
};

LoaderFetch fetch_all(const std::vector<LibraryDownload>& items) {
  LoaderFetch fetch{std::vector<Status>(items.size()), std::nullopt};
  std::vector<const LibraryDownload*> selected;
  // For each item, the selected download that stands for it.
  std::vector<std::optional<size_t>> fetched_as(items.size());
  std::unordered_map<std::string, size_t> seen;
  for (size_t i = 0; i < items.size(); ++i) {
    const LibraryDownload& item = items[i];
    if (item.url.empty() || file_intact(item.file)) continue;
    const auto [at, fresh] = seen.emplace(library_target_key(item.file), selected.size());
    if (fresh) selected.push_back(&item);
    fetched_as[i] = at->second;
  }
  if (selected.empty()) return fetch;

  std::vector<Status> results(selected.size());
  auto note = [&](size_t at, Status result) {
    if (!result && !fetch.first_failure) fetch.first_failure = result.error();
    results[at] = std::move(result);
  };
  auto digests = expected_digests(selected);
  std::vector<Download> downloads;
  std::vector<size_t> download_of;
  for (size_t at = 0; at < selected.size(); ++at) {
    if (!digests[at]) {
      note(at, fail(digests[at].error()));
      continue;
    }
    std::optional<Checksum> checksum;
    if (*digests[at]) checksum = Checksum{ChecksumKind::Sha1, **digests[at]};
    // Fetched whatever lies there: a broken file is replaced only by one
    // that has passed its check, and kept when none arrives.
    downloads.push_back(Download{.url = selected[at]->url,
                                 .target = selected[at]->file,
                                 .checksum = checksum,
                                 .keep_good_file = false});
    download_of.push_back(at);
  }
  download_all(std::move(downloads),
               DownloadOptions{.concurrency = kLibraryConcurrency, .cancel = &launch_cancel_flag},
               [&](size_t index, const Status& result) { note(download_of[index], result); });
  // A file kept after it failed its check (no replacement passed) is marked,
  // so that no later launch takes it as it is; a replacement lifts the mark.
  for (size_t at = 0; at < selected.size(); ++at) {
    const fs::path mark = failed_check_mark(selected[at]->file);
    std::error_code error;
    if (results[at]) {
      platform::remove_file(mark);
    } else if (fs::exists(selected[at]->file, error)) {
      (void)write_whole_file(mark, "1");
    }
  }
  for (size_t i = 0; i < items.size(); ++i) {
    if (fetched_as[i]) fetch.outcomes[i] = results[*fetched_as[i]];
  }
  return fetch;
}

}  // namespace

std::vector<Status> fetch_loader_libraries(const std::vector<LibraryDownload>& items) {
  return fetch_all(items).outcomes;
}

Status download_loader_libraries(const std::vector<LibraryDownload>& items, bool report_failures) {
  auto fetch = fetch_all(items);
  if (report_failures && fetch.first_failure) return fail(std::move(*fetch.first_failure));
  return {};
}

}  // namespace zelvik

#include "engine/game/install/loader_libraries.hpp"

#include <atomic>
#include <optional>
#include <thread>
#include <unordered_set>

#include "base/text.hpp"
#include "engine/core/archive/archive_unpack.hpp"
#include "engine/core/download/download.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/game/install/library_downloads.hpp"
#include "engine/game/install/remote_sha1.hpp"

namespace zelvik {

namespace fs = std::filesystem;

bool file_intact(const fs::path& file) {
  std::error_code error;
  if (!fs::exists(file, error) || error) return false;
  if (verify_in_progress.load() > 0 && ascii_lower(file.extension().string()) == ".jar") {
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

}  // namespace

Status download_loader_libraries(const std::vector<LibraryDownload>& items, bool report_failures) {
  std::vector<const LibraryDownload*> selected;
  std::unordered_set<std::string> seen;
  for (const auto& item : items) {
    if (item.url.empty() || file_intact(item.file)) continue;
    if (!seen.insert(library_target_key(item.file)).second) continue;
    selected.push_back(&item);
  }
  for (const LibraryDownload* item : selected) {
    std::error_code ignored;
    fs::remove(item->file, ignored);
  }
  if (selected.empty()) return {};

  std::optional<std::string> first_failure;
  auto digests = expected_digests(selected);
  std::vector<Download> downloads;
  for (size_t i = 0; i < selected.size(); ++i) {
    if (!digests[i]) {
      if (!first_failure) first_failure = digests[i].error();
      continue;
    }
    std::optional<Checksum> checksum;
    if (*digests[i]) checksum = Checksum{ChecksumKind::Sha1, **digests[i]};
    downloads.push_back(Download{.url = selected[i]->url, .target = selected[i]->file, .checksum = checksum});
  }
  download_all(std::move(downloads), DownloadOptions{.concurrency = kLibraryConcurrency},
               [&](size_t, const Status& result) {
                 if (!result && !first_failure) first_failure = result.error();
               });
  if (report_failures && first_failure) return fail(std::move(*first_failure));
  return {};
}

}  // namespace zelvik

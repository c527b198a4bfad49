/*
 * Turns a list of libraries into one batch of downloads and reports their progress. Targets are
 * first reduced to a comparison key, so that a file named twice is queued once. As each download
 * ends, the callback advances the count, may send an event and keeps the first error, which is
 * read only after the whole batch has returned.
 */
#include "engine/game/install/library_downloads.hpp"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "base/utf8_path.hpp"
#include "engine/core/download/object_store.hpp"
#include "engine/core/runtime/launch_progress.hpp"
#include "engine/core/runtime/process_state.hpp"

namespace zelvik {

std::string library_target_key(const std::filesystem::path& file) {
  std::string key;
  const std::string text = path_utf8(file);
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t stop = text.find_first_of("/\\", begin);
    if (stop == std::string::npos) stop = text.size();
    if (stop > begin) {
      // A leading "/" is kept, so "/a//b\c" becomes "/a/b/c", while "a/b" stays without one.
      if (!key.empty() || text.starts_with('/')) key += '/';
      key.append(text, begin, stop - begin);
    }
    begin = stop + 1;
  }
  return key;
}

Status download_libraries(const std::vector<LibraryDownload>& items, EventSink& app, std::string_view message,
                          float start, float end) {
  const size_t total = std::max<size_t>(items.size(), 1);
  const size_t every = std::max<size_t>(1, total / 12);

  std::unordered_set<std::string> seen;
  std::vector<Download> downloads;
  for (const auto& item : items) {
    // The first entry for a target wins, with its address, SHA-1 and size.
    if (!seen.insert(library_target_key(item.file)).second) continue;
    downloads.push_back(shared_download(item.url, item.file, item.sha1, item.size));
  }
  if (downloads.empty()) return {};

  size_t finished = 0;
  std::optional<std::string> first_failure;
  download_all(std::move(downloads),
               DownloadOptions{.concurrency = kLibraryConcurrency, .cancel = &launch_cancel_flag},
               [&](size_t, const Status& result) {
                 const size_t k = ++finished;
                 // With 30 libraries an event goes out at every second finish; from 15 to 45, the
                 // tenth gives 15 + 30 × 10 / 30 = 25.
                 if (k % every == 0 || k == total) {
                   float pct = start + (end - start) * static_cast<float>(k) / static_cast<float>(total);
                   emit_launch_progress(app, "files", pct, message);
                 }
                 if (!result && !first_failure) first_failure = result.error();
               });
  if (first_failure) return fail(std::move(*first_failure));
  return {};
}

}  // namespace zelvik

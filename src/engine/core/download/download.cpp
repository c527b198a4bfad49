/*
 * Offers single downloads as thin calls of download_one, and the naming and renaming steps around
 * a part file. download_file leaves keep_good_file at its default, while download_to turns it off
 * so that the fetch goes ahead over an existing file. A part file gets its name from part_path and
 * gives it up in finish_download, once its bytes have been checked.
 */
#include "engine/core/download/download.hpp"

#include <fmt/format.h>

#include <atomic>

#include "base/utf8_path.hpp"
#include "engine/core/download/verify_file.hpp"
#include "engine/core/fs/io_error.hpp"
#include "platform/file_system.hpp"
#include "platform/process_info.hpp"

namespace zelvik {

namespace {

// Atomic, so that downloads on different threads of the process get different part file names.
std::atomic<uint64_t> part_counter{0};

}  // namespace

Status download_file(const std::string& url, const std::filesystem::path& target,
                     const std::optional<Checksum>& checksum, std::optional<uint64_t> size,
                     const std::atomic<bool>* cancel, RetryWaitFn retry_wait) {
  return download_one({.url = url, .target = target, .checksum = checksum, .size = size},
                      {.cancel = cancel, .retry_wait = std::move(retry_wait)});
}

Status download_to(const std::string& url, const std::filesystem::path& target,
                   const std::optional<Checksum>& checksum, std::optional<uint64_t> size,
                   DownloadProgressFn progress, const std::atomic<bool>* cancel, RetryWaitFn retry_wait) {
  return download_one({.url = url,
                       .target = target,
                       .checksum = checksum,
                       .size = size,
                       .keep_good_file = false,
                       .progress = std::move(progress)},
                      {.cancel = cancel, .retry_wait = std::move(retry_wait)});
}

Status finish_download(const std::filesystem::path& part, const std::filesystem::path& target,
                       const std::optional<Checksum>& checksum, std::optional<uint64_t> size) {
  const std::error_code error = platform::rename_replacing(part, target);
  if (!error) return {};
  // The part file stays only when it could not be renamed.
  std::error_code ignored;
  std::filesystem::remove(part, ignored);
  // This looks at the target, not at the part just removed; if it fails too, the error told is
  // still the rename's.
  if (verify_file(target, checksum, size)) return {};
  return fail(fmt::format("{}: {}", display_path(path_text(target)), system_error_text(error)));
}

std::string add_nocache(std::string_view url) {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  int64_t nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  // A clock set before 1970 gives a negative count, which is sent as 0.
  return fmt::format("{}{}nocache={}", url, url.find('?') != std::string_view::npos ? "&" : "?",
                     nanos < 0 ? 0 : nanos);
}

std::filesystem::path part_path(const std::filesystem::path& target) {
  uint64_t n = part_counter.fetch_add(1);
  std::filesystem::path part = target;
  // += extends the file name without a separator: client.jar becomes client.jar.1234-0.part in
  // process 1234, in the same folder as the target.
  part += utf8_path(fmt::format(".{}-{}.part", platform::current_process_id(), n));
  return part;
}

}  // namespace zelvik

/*
 * Replaces files so that a reader finds either the old content or the new, and repeats renames and
 * folder removals that fail for a passing reason. The text and JSON writers all end in
 * write_file_atomic_checked(), which writes a temporary file and renames it over the target.
 * Renaming and sleeping come in as seams, so the retry loops can run without real waits.
 */
#include "engine/core/fs/atomic_write.hpp"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>

#include "base/utf8_path.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/fs/whole_file.hpp"
#include "platform/file_system.hpp"
#include "platform/process_info.hpp"

namespace zelvik {

namespace {

// Keeps the temporary names of one process apart when several threads write the same target; the
// process id does so between processes.
std::atomic<uint64_t> temp_sequence{0};

}  // namespace

std::error_code real_rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  return platform::rename_replacing(from, to);
}

namespace {

const AtomicWriteSeams& real_atomic_write_seams() {
  static const AtomicWriteSeams real{real_rename, real_sleep};
  return real;
}

}  // namespace

Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
  return write_file_atomic(target, bytes, real_atomic_write_seams());
}

Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                         const AtomicWriteSeams& seams) {
  auto written = write_file_atomic_checked(target, bytes, seams);
  if (!written) return fail(io_error_text("Запись файла", written.error().path, written.error().code));
  return {};
}

std::expected<void, AtomicWriteFailure> write_file_atomic_checked(const std::filesystem::path& target,
                                                                  std::string_view bytes) {
  return write_file_atomic_checked(target, bytes, real_atomic_write_seams());
}

std::expected<void, AtomicWriteFailure> write_file_atomic_checked(const std::filesystem::path& target,
                                                                  std::string_view bytes,
                                                                  const AtomicWriteSeams& seams) {
  const auto parent = target.parent_path();
  if (!parent.empty()) {
    std::error_code ec = platform::create_folders(parent);
    if (ec) return std::unexpected(AtomicWriteFailure{parent, ec});
  }
  const uint64_t seq = temp_sequence.fetch_add(1);
  auto temp = target;
  // The temporary file lies beside its target, as in "a.json.4120.7.tmp", so the rename stays
  // within one folder and need not copy between volumes.
  temp += utf8_path(fmt::format(".{}.{}.tmp", platform::current_process_id(), seq));
  if (auto ec = write_whole_file(temp, bytes)) return std::unexpected(AtomicWriteFailure{temp, ec});
  // Three waits mean at most four renames and 750 ms of sleep.
  static constexpr std::array<std::chrono::milliseconds, 3> kWaits{
      std::chrono::milliseconds(50), std::chrono::milliseconds(200), std::chrono::milliseconds(500)};
  std::error_code last;
  for (size_t attempt = 0;; ++attempt) {
    last = seams.rename(temp, target);
    if (!last) return {};
    // Only a busy error is worth waiting for; any other ends the loop at once.
    if (!is_busy_error(last) || attempt == kWaits.size()) break;
    seams.sleep(kWaits[attempt]);
  }
  (void)platform::remove_file(temp);
  // The caller gets the rename's own error, whether or not the temporary file could be removed.
  return std::unexpected(AtomicWriteFailure{target, last});
}

Status write_json_pretty(const std::filesystem::path& target, const nlohmann::json& value) {
  return write_json_pretty(target, value, real_atomic_write_seams());
}

Status write_json_pretty(const std::filesystem::path& target, const nlohmann::json& value,
                         const AtomicWriteSeams& seams) {
  std::string text;
  try {
    // dump() throws on strings that are not valid UTF-8. The whole text is made before any file is
    // touched, so such a value leaves the target as it was.
    text = value.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  return write_file_atomic(target, text, seams);
}

RemoveDirSeams RemoveDirSeams::real() {
  // Links inside are removed as links, never followed.
  return {[](const std::filesystem::path& folder) { return platform::remove_tree(folder); }, real_sleep};
}

bool remove_dir_retry(const std::filesystem::path& folder, const SleepFn& sleep) {
  RemoveDirSeams seams = RemoveDirSeams::real();
  seams.sleep = sleep;
  return remove_dir_retry(folder, seams);
}

namespace {

// Shared by the folder removal and rename_retrying(): at most five attempts, with 3550 ms of sleep
// between them.
constexpr std::array<std::chrono::milliseconds, 4> kSlowRetryWaits{
    std::chrono::milliseconds(150), std::chrono::milliseconds(400), std::chrono::milliseconds(1000),
    std::chrono::milliseconds(2000)};

}  // namespace

bool remove_dir_retry(const std::filesystem::path& folder, const RemoveDirSeams& seams) {
  for (size_t attempt = 0;; ++attempt) {
    const std::error_code ec = seams.remove_all(folder);
    // A folder that is already gone counts as removed. Every other error is retried, busy or not,
    // unlike in the rename loops.
    if (!ec || ec == std::errc::no_such_file_or_directory) return true;
    if (attempt == kSlowRetryWaits.size()) break;
    seams.sleep(kSlowRetryWaits[attempt]);
  }
  // After the last failed attempt the folder itself decides: if no entry is found there any more,
  // the removal still counts as done.
  return !platform::entry_status(folder, false);
}

std::error_code rename_retrying(const std::filesystem::path& from, const std::filesystem::path& to,
                                const RenameFn& rename, const SleepFn& sleep) {
  for (size_t attempt = 0;; ++attempt) {
    const std::error_code error = rename(from, to);
    // Success, an error other than busy and the last attempt all leave here, so the caller sees
    // the latest result. `from` is not cleaned up on failure.
    if (!error || !is_busy_error(error) || attempt == kSlowRetryWaits.size()) return error;
    sleep(kSlowRetryWaits[attempt]);
  }
}

}  // namespace zelvik

/*
 * Gathers the text that explains one game's crash from the files in its profile folder. Each file
 * must pass a test of its modification time against the launch start before its contents are used,
 * which keeps traces of earlier runs out. Reading is limited to the end of large files and yields
 * decoded text. A file that is missing, old or unreadable simply adds nothing. The launch start
 * must come from launch_start_time, or the comparison may mix two clocks.
 */
#include "engine/game/crash/crash_logs.hpp"

#include <span>
#include <system_error>

#include "base/utf8_path.hpp"
#include "engine/game/crash/jvm_error_report.hpp"
#include "engine/game/launch/log_decode.hpp"
#include "platform/file_handle.hpp"
#include "platform/file_system.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProcessSection = "---------------  P R O C E S S  ---------------";

bool modified_since(const fs::path& path, std::chrono::system_clock::time_point earliest,
                    std::chrono::system_clock::time_point* modified = nullptr) {
  const auto time = platform::last_write_time(path);
  if (!time) return false;
  // Filled in even when the file turns out too old, so the value is meaningful only together with
  // a true result.
  if (modified) *modified = *time;
  return *time >= earliest;
}

std::optional<std::string> counted_log(const fs::path& path, std::chrono::system_clock::time_point earliest) {
  std::error_code error;
  // The error code keeps the check from throwing, and a folder with the log's name counts as no
  // log.
  if (!fs::is_regular_file(path, error) || !modified_since(path, earliest)) return std::nullopt;
  return read_log_text(path);
}

}  // namespace

std::optional<std::string> read_log_text(const fs::path& path, size_t limit) {
  const auto file = platform::FileHandle::open_read(path);
  if (!file) return std::nullopt;
  const auto status = file->status();
  if (!status) return std::nullopt;
  // The size is taken once, so lines added during the read are left out. If the file shrinks
  // meanwhile, a read returns 0 and the whole result is nothing.
  const uint64_t size = status->size;
  const bool cut = size > limit;
  // A file of 10 MiB with a limit of 8 MiB is read from offset 2 MiB.
  const uint64_t start = cut ? size - limit : 0;
  std::string bytes(static_cast<size_t>(size - start), '\0');
  // A read may return fewer bytes than asked for, so it repeats from where the last one stopped.
  for (size_t have = 0; have < bytes.size();) {
    const auto read = file->read_at(std::span<char>(bytes.data() + have, bytes.size() - have), start + have);
    if (!read || *read == 0) return std::nullopt;
    have += *read;
  }
  if (cut) {
    // Start on a whole line, so the text never begins inside a character.
    const auto feed = bytes.find('\n');
    // Everything through the first line feed goes, even if the cut happened to fall on a line
    // start. With no line feed the text becomes empty, which is still a result and not a failure.
    bytes.erase(0, feed == std::string::npos ? bytes.size() : feed + 1);
  }
  return decode_log_bytes(bytes);
}

std::optional<fs::path> newest_file_since(const fs::path& folder,
                                          std::chrono::system_clock::time_point earliest,
                                          std::string_view prefix) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return std::nullopt;
  std::optional<fs::path> best;
  std::chrono::system_clock::time_point best_time{};
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const auto& path = it->path();
    if (!path_utf8(path.filename()).starts_with(prefix)) continue;
    // A separate error code, so an entry that cannot be examined is skipped without ending the
    // walk.
    std::error_code kind_error;
    if (!it->is_regular_file(kind_error)) continue;
    std::chrono::system_clock::time_point modified;
    if (!modified_since(path, earliest, &modified)) continue;
    if (!best || modified > best_time) {
      best = path;
      best_time = modified;
    }
  }
  return best;
}

std::chrono::system_clock::time_point launch_start_time(const fs::path& fresh_file) {
  return platform::last_write_time(fresh_file).value_or(std::chrono::system_clock::now());
}

std::string collect_crash_logs(const fs::path& profile_dir,
                               std::chrono::system_clock::time_point launch_start, int pid) {
  const auto earliest = launch_start;
  std::string result = counted_log(profile_dir / "logs" / "launcher-latest.log", earliest).value_or("");
  std::optional<std::string> parts[3];
  parts[0] = counted_log(profile_dir / "logs" / "latest.log", earliest);
  // The search has already applied the time limit, so the report is read directly. The empty
  // prefix accepts every file name.
  if (auto report = newest_file_since(profile_dir / "crash-reports", earliest, "")) {
    parts[1] = read_log_text(*report);
  }
  if (auto text = counted_log(jvm_error_report_path(profile_dir, pid), earliest)) {
    const auto section = text->find(kProcessSection);
    // Drops the section and all that follows, so its text cannot match a crash phrase or fill the
    // tail.
    if (section != std::string::npos) text->erase(section);
    parts[2] = std::move(text);
  }
  // The order matters to crash_report_rule, which takes the last description it finds. With only
  // latest.log holding "A", the result is a line feed and "A".
  for (const auto& part : parts) {
    if (!part) continue;
    result += '\n';
    result += *part;
  }
  return result;
}

}  // namespace zelvik

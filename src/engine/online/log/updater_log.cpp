/*
 * Appends stamped lines to the update log and moves the file aside once it has grown past a limit.
 * Each call opens the file, writes one finished line and closes it, so nothing is held between
 * calls.
 */
#include "engine/online/log/updater_log.hpp"

#include <fmt/format.h>

#include <fstream>
#include <system_error>

#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "platform/file_system.hpp"
#include "platform/process_info.hpp"

namespace zelvik {

std::filesystem::path UpdaterLogSeams::default_folder() { return data_dir() / utf8_path(kLogsFolder); }

int64_t UpdaterLogSeams::default_pid() { return platform::current_process_id(); }

std::string updater_log_stamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  auto seconds = floor<std::chrono::seconds>(when);
  const sys_seconds epoch{};
  // A clock set before 1970 is written as 1970-01-01 00:00:00 UTC.
  if (seconds < epoch) seconds = epoch;
  const auto day = floor<days>(seconds);
  const year_month_day date{day};
  const hh_mm_ss time{seconds - day};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count());
}

// Puts a backslash and a letter in place of each line break, so that an entry stays on one line.
std::string escape_line_breaks(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (c == '\r') {
      escaped += "\\r";
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

void updater_log(std::string_view text, const UpdaterLogSeams& seams) {
  try {
    const auto folder = seams.folder();
    (void)platform::create_folders(folder);
    std::error_code ignored;
    const auto path = folder / utf8_path(kUpdaterLogFile);
    const auto size = std::filesystem::file_size(path, ignored);
    // A missing file sets the error code and skips this. The size is checked before writing, so a
    // line may carry the file past the limit until the next call.
    if (!ignored && size > kUpdaterLogRotateBytes) {
      (void)platform::rename_replacing(path, folder / utf8_path(kUpdaterLogOldFile));
    }
    const auto line =
        fmt::format("[{}] [{}] {}\n", updater_log_stamp(seams.now()), seams.pid(), escape_line_breaks(text));
    // Binary keeps "\n" as one byte on Windows; append mode creates the file anew after it was
    // moved.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    if (!out) return;
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
  } catch (...) {
    // Logging never reaches the caller, not even as an allocation failure.
  }
}

}  // namespace zelvik

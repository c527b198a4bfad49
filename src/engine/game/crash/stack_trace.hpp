#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvik {

// The lines of a log: split at LF, a CR right before the LF dropped, a last
// non-empty piece after the final LF kept. An empty text has no lines.
std::vector<std::string_view> log_lines(std::string_view text);

// Each line of the log with its quiet mark: a line belongs to a quiet section
// (warn, info, debug, trace) until an error or fatal record or a report header
// ends it; unmarked lines such as stack frames inherit the state before them.
std::vector<std::pair<std::string_view, bool>> log_level_lines(std::string_view log);

// True for a line that names a package-qualified class ending in Exception,
// Error or Throwable, and is not a stack frame ("at ...").
bool is_exception_line(std::string_view line);

// Walks the frames, "... N more", "Suppressed:" and "Caused by:" lines after
// line `index` (from the first line when there is no index) and answers the
// last "Caused by:" line of that chain, as written.
std::optional<std::string_view> root_cause_line(const std::vector<std::string_view>& lines,
                                                std::optional<size_t> index);

// A stack frame: the trimmed line starts with "at ".
bool is_stack_frame_line(std::string_view line);

// White space (blank, tab, CR, LF, vertical tab, form feed) removed at both ends.
std::string_view trim_ascii(std::string_view text);

}  // namespace zelvik

#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zelvik {

// Why the system refused to start a Java executable, as the launch decides by it.
enum class JavaStartFailure {
  not_found,   // the executable or a folder of its path is missing: a managed runtime is reinstalled
  permission,  // refused (an antivirus, a lost execute bit): one retry after a pause
  busy,        // the file is being written by another program: one retry after a pause
  other,
};

JavaStartFailure classify_java_start_failure(const std::error_code& error);

// "Запуск Java: {system text} — {path shown with ~}{hint}"; the hint tells a
// refused start (antivirus) and a busy file apart.
std::string java_start_error_text(const std::error_code& error, const std::filesystem::path& java);

// True when the output of a Java that ended at once shows a damaged runtime.
bool is_broken_java_output(std::string_view text);

// The lines of a game's output worth showing: no blank or "#" lines, no
// agent chatter, no notices about picked-up option variables.
std::vector<std::string> filter_java_output(std::string_view text);

// Whether a line reads as an error, the runtime's two generic closing lines excepted.
bool is_java_error_line(std::string_view line);

// The message for a game that ended right after its start: the exit code
// (with a description for the known Windows status codes), the one to three
// lines that explain it, then the last 20 lines of its output, scrubbed as a
// crash tail is (the home folder shown as "~", the nick as "<nick>"): the play
// bar shows it, in streamer mode too.
std::string explain_exit_code(std::optional<int32_t> code, std::string_view output,
                              std::string_view player_name);

}  // namespace zelvik

/*
 * Turns a Java process that would not start, or that ended early, into Russian text for the
 * player. One path takes the operating system's error, sorts it into a few kinds and adds a hint
 * for a blocked or busy file. The other takes the exit code and the captured output: it drops
 * chatter, picks the lines that look like a cause, puts them after the code and appends the last
 * lines of output. The functions work on their arguments alone and keep no state between calls.
 */
#include "engine/game/launch/java_start_failure.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <utility>

#include "base/text.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/game/crash/log_scrub.hpp"

namespace zelvik {

namespace {

constexpr std::string_view kAntivirusHint =
    ". Java не дал запустить антивирус — добавь папку лаунчера в его исключения и запусти ещё раз";
constexpr std::string_view kBusyJavaHint =
    ". Файл Java занят другой программой (чаще всего антивирусом) — подожди минуту и запусти ещё раз";

// Descriptions of the Windows status codes a game ends with (never met on
// Linux, where a signal death reads as 128 + the signal).
constexpr std::array<std::pair<uint32_t, std::string_view>, 8> kExitCodeDescriptions = {{
    {0xC0000005, "нарушение доступа к памяти — обнови драйвер видеокарты и проверь, не мешает ли антивирус"},
    {0xC0000017, "не хватило памяти — закрой лишние программы или уменьши память игре"},
    {0xC000012D, "не хватило памяти — закрой лишние программы или уменьши память игре"},
    {0xC000007B, "не найдена системная библиотека — поставь Microsoft Visual C++ Redistributable"},
    {0xC0000135, "не найдена системная библиотека — поставь Microsoft Visual C++ Redistributable"},
    {0xC00000FD, "переполнение стека"},
    {0xC0000142, "библиотека не запустилась — перезагрузи компьютер и проверь антивирус"},
    {0xC0000409, "аварийное завершение — обнови драйвер видеокарты"},
}};

// The comparison is exact, so callers pass lower-cased text and write their needles in lower case.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  for (auto needle : needles) {
    if (text.find(needle) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

JavaStartFailure classify_java_start_failure(const std::error_code& error) {
#ifdef _WIN32
  // Windows' own answers that no errno stands for: a file blocked as a virus
  // (ERROR_VIRUS_INFECTED) and a file another program holds
  // (ERROR_SHARING_VIOLATION).
  if (error.category() == std::system_category()) {
    if (error.value() == 225) return JavaStartFailure::permission;
    if (error.value() == 32) return JavaStartFailure::busy;
  }
#endif
  // Comparing with std::errc goes through the error category's own mapping, so native system codes
  // match here as well as errno values.
  if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
    return JavaStartFailure::not_found;
  }
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
    return JavaStartFailure::permission;
  }
  if (error == std::errc::text_file_busy) return JavaStartFailure::busy;
  return JavaStartFailure::other;
}

std::string java_start_error_text(const std::error_code& error, const std::filesystem::path& java) {
  std::string_view hint;
  switch (classify_java_start_failure(error)) {
    case JavaStartFailure::permission: hint = kAntivirusHint; break;
    case JavaStartFailure::busy: hint = kBusyJavaHint; break;
    // A missing file or an unsorted error gets no hint; the message then ends with the path.
    default: break;
  }
  return fmt::format("Запуск Java: {} — {}{}", system_error_text(error), display_path(path_text(java)), hint);
}

bool is_broken_java_output(std::string_view text) {
  const std::string lower = ascii_lower(text);
  return contains_any(lower, {"could not find java.dll", "could not find java se runtime environment",
                              "error loading: ", "java/lang/noclassdeffounderror: java/lang/object",
                              "failed setting boot class path", "error: missing `server' jvm",
                              "error: could not open `"});
}

std::vector<std::string> filter_java_output(std::string_view text) {
  std::vector<std::string> lines;
  // The tests look at the trimmed line, so indented chatter is dropped too, but the line is stored
  // untrimmed and keeps its indentation for the player.
  auto keep = [&](std::string_view line) {
    const auto trimmed = trim_unicode(line);
    if (trimmed.empty() || trimmed == "#") return;
    const std::string lower = ascii_lower(trimmed);
    for (std::string_view chatter : {"[authlib-injector] [info]", "[authlib-injector] [debug]",
                                     "picked up java_tool_options", "picked up _java_options"}) {
      if (lower.starts_with(chatter)) return;
    }
    lines.emplace_back(line);
  };
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      keep(text.substr(start));
      break;
    }
    auto line = text.substr(start, end - start);
    // Output with Windows line ends would otherwise leave a carriage return at the end of each
    // line.
    if (line.ends_with('\r')) line.remove_suffix(1);
    keep(line);
    start = end + 1;
  }
  return lines;
}

bool is_java_error_line(std::string_view line) {
  const std::string lower = ascii_lower(line);
  // Checked first, because "could not" and "exception" in the list below would match these two
  // lines, which say that Java gave up without saying why.
  if (contains_any(lower, {"could not create the java virtual machine", "a fatal exception has occurred"})) {
    return false;
  }
  return contains_any(lower, {"error", "exception", "unrecognized", "could not", "cannot", "failed", "fatal",
                              "invalid", "not supported", "unsupported"});
}

std::string explain_exit_code(std::optional<int32_t> code, std::string_view output,
                              std::string_view player_name) {
  const auto lines = filter_java_output(output);
  // With 25 lines the window starts at 5 and shows the last 20; with 20 or fewer it starts at 0
  // and shows them all.
  const size_t window_start = lines.size() > 20 ? lines.size() - 20 : 0;

  // The views point into `lines`, which must stay unchanged until the message is built.
  std::vector<std::string_view> picked;
  // The limit is tested once per line, so an initialization error picked second still brings its
  // reason along as a third entry.
  for (size_t i = 0; i < lines.size() && picked.size() < 2; ++i) {
    if (!is_java_error_line(lines[i])) continue;
    picked.push_back(lines[i]);
    // The runtime names the reason of a failed start on the next line, in words
    // that need not read as an error themselves.
    if (ascii_lower(lines[i]).find("error occurred during initialization") != std::string::npos &&
        i + 1 < lines.size() && !is_java_error_line(lines[i + 1])) {
      // Taken here only when it does not read as an error itself; one that does is left to the
      // next round of the loop, so it is not listed twice.
      picked.push_back(lines[i + 1]);
    }
  }
  // With no line that reads as an error, the last one printed stands in as the cause.
  if (picked.empty() && !lines.empty()) picked.push_back(lines.back());

  std::string head;
  if (!code) {
    head = "Игра не запустилась (код без кода)";
  } else if (*code < 0) {
    // Windows status codes have the top bit set and so arrive negative: -1073741819 becomes
    // 0xC0000005 again, the form the table is keyed by. A code not in the table is shown as plain
    // hex.
    const auto bits = static_cast<uint32_t>(*code);
    const std::string hex = fmt::format("0x{:08X}", bits);
    head = fmt::format("Игра не запустилась (код {})", hex);
    for (const auto& [status, description] : kExitCodeDescriptions) {
      if (status == bits) head = fmt::format("Игра не запустилась (код {} — {})", hex, description);
    }
  } else {
    head = fmt::format("Игра не запустилась (код {})", *code);
  }

  std::string message;
  if (picked.empty()) {
    message = head + ".";
  } else {
    message = head + ": ";
    for (size_t i = 0; i < picked.size(); ++i) {
      if (i > 0) message += " | ";
      message += trim_unicode(picked[i]);
    }
  }
  // Lines picked for the head appear here again in their place among the others. With no output
  // left after filtering, the message is the head alone.
  if (window_start < lines.size()) {
    message += '\n';
    for (size_t i = window_start; i < lines.size(); ++i) {
      if (i > window_start) message += '\n';
      message += lines[i];
    }
  }
  // Masked once over the finished message, so the player's name is covered in the picked lines and
  // in the window alike.
  return display_path(scrub_log_text(message, std::nullopt, player_name));
}

}  // namespace zelvik

/*
 * Runs a loader's installer jar with Java in the game folder and turns its possible endings into a
 * result or a message for the player. Failing to start, cancellation and running out of time are
 * errors, while a process that ends by itself yields its exit code and captured output. The caller
 * then judges the exit code and can pass the run to installer_failure_text for a message.
 */
#include "engine/game/loaders/run_loader_installer.hpp"

#include <fmt/format.h>

#include <chrono>
#include <deque>

#include "base/text.hpp"
#include "base/utf8_path.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/runtime/launch_progress.hpp"
#include "engine/game/launch/java_start_failure.hpp"
#include "platform/child_process.hpp"

namespace zelvik {

namespace fs = std::filesystem;

namespace {

constexpr size_t kFailureLines = 3;
constexpr size_t kFailureCharacters = 400;

// Rewords the general Java start error so that it names the installer. If the expected phrase is
// not in the text, the message is returned unchanged.
std::string installer_start_error(const std::error_code& error, const fs::path& java) {
  std::string text = java_start_error_text(error, java);
  constexpr std::string_view kFrom = "Запуск Java";
  if (const auto at = text.find(kFrom); at != std::string::npos) {
    text.replace(at, kFrom.size(), "Инсталлер загрузчика: запуск Java");
  }
  return text;
}

}  // namespace

Result<InstallerRun> run_loader_installer(const fs::path& java, const fs::path& jar, const fs::path& game_dir,
                                          const LoaderInstallerSeams& seams) {
  auto child = platform::ChildProcess::spawn(platform::ChildSpec{
      .program = java,
      .arguments = {"-Djava.net.useSystemProxies=true", "-jar", path_utf8(jar), "--installClient",
                    path_utf8(game_dir)},
      .out = platform::ChildOutput::pipe,
      .err = platform::ChildOutput::pipe,
      // What the installer starts in turn ends with it.
      .own_process_group = true,
      .working_directory = game_dir,
  });
  if (!child) return fail(installer_start_error(child.error(), java));
  // The tail of the output is kept because installer_failure_text quotes the last lines.
  auto ended = platform::run_to_end(*child, seams.limit, platform::KeptOutput::tail, seams.cancel);
  if (!ended) {
    if (ended.error() == std::errc::operation_canceled) return fail(std::string(kLaunchCancelledText));
    if (ended.error() == std::errc::timed_out) return fail(installer_time_limit_text(seams.limit));
    return fail(fmt::format("Инсталлер загрузчика: {}", system_error_text(ended.error())));
  }
  // A non-zero exit code is still a successful result here, so callers must check it.
  return InstallerRun{ended->exit_code, std::move(ended->out), std::move(ended->err)};
}

std::string installer_time_limit_text(std::chrono::milliseconds limit) {
  // The cast cuts off fractions: 90,000 ms is shown as 1 minute, while 45,000 ms gives 0 minutes
  // and is therefore shown as 45 seconds.
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(limit).count();
  const std::string span = minutes > 0 ? fmt::format("{} мин", minutes)
                                       : fmt::format("{} с", std::chrono::duration_cast<std::chrono::seconds>(limit).count());
  return fmt::format(
      "Инсталлер загрузчика не закончил работу за {} и остановлен — попробуйте ещё раз; если повторится, "
      "проверьте подключение к интернету и не мешает ли антивирус",
      span);
}

std::string installer_failure_text(const InstallerRun& run) {
  std::string said = lossy_utf8(run.err);
  // Standard output is consulted only when the error stream holds nothing but white space; the two
  // are not mixed.
  if (trim_unicode(said).empty()) said = lossy_utf8(run.out);
  // These are views into `said`, which must stay unchanged until the lines are joined.
  std::deque<std::string_view> last;
  std::string_view rest = said;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = trim_unicode(rest.substr(0, end));
    // A last line without a line break gives npos; it is still taken whole, and emptying the rest
    // ends the loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty()) continue;
    last.push_back(line);
    // Dropping the oldest line keeps the final three non-empty ones: a, b, c, d ends as "b / c /
    // d".
    if (last.size() > kFailureLines) last.pop_front();
  }
  if (last.empty()) {
    return "Инсталлер загрузчика завершился с ошибкой и ничего не сообщил — чаще всего это антивирус или нет "
           "доступа к папке игры";
  }
  std::string joined;
  for (const auto& line : last) {
    if (!joined.empty()) joined += " / ";
    joined += line;
  }
  // The limit applies to the joined lines, not to the introduction, and counts characters because
  // cutting by bytes could split a Cyrillic letter.
  return fmt::format("Инсталлер загрузчика завершился с ошибкой: {}", first_utf8_chars(joined, kFailureCharacters));
}

}  // namespace zelvik

/*
 * Masks session tokens in the JVM's fatal error reports on disk, by the token's value when process
 * and token are known, otherwise by the keys before it across a whole folder. Both ways read a
 * report whole, build the masked text in memory and write it back only if it differs.
 */
#include "engine/game/crash/jvm_error_report.hpp"

#include <fmt/format.h>

#include "base/utf8_path.hpp"
#include "engine/core/fs/atomic_write.hpp"
#include "engine/core/fs/whole_file.hpp"
#include "engine/game/crash/log_scrub.hpp"

namespace zelvik {

std::filesystem::path jvm_error_report_path(const std::filesystem::path& folder, int pid) {
  return folder / utf8_path(fmt::format("hs_err_pid{}.log", pid));
}

void hide_token_in_jvm_error_report(const std::filesystem::path& folder, int pid, std::string_view token) {
  const auto path = jvm_error_report_path(folder, pid);
  const auto report = read_whole_file(path);
  if (!report || !*report) return;
  // A token below kMinHiddenTokenLength leaves the text unchanged, so the comparison below ends
  // the call without a write.
  auto hidden = hide_token_value(**report, token);
  if (hidden == **report) return;
  (void)write_file_atomic(path, hidden);
}

void hide_tokens_in_jvm_error_reports(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return;
    const std::string name = path_utf8(it->path().filename());
    // A failed type query skips just this entry; its code stays apart from the one that ends the
    // walk.
    std::error_code kind_error;
    if (!name.starts_with("hs_err_pid") || !name.ends_with(".log") || !it->is_regular_file(kind_error)) continue;
    const auto report = read_whole_file(it->path());
    if (!report || !*report) continue;
    const std::string hidden = scrub_secrets(**report, std::nullopt);
    if (hidden != **report) (void)write_file_atomic(it->path(), hidden);
  }
}

}  // namespace zelvik

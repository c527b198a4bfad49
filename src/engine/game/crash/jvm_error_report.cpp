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
  auto hidden = hide_token_value(**report, token);
  if (hidden == **report) return;
  (void)write_file_atomic(path, hidden);
}

}  // namespace zelvik

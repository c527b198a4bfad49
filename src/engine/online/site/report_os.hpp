#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/target_platform.hpp"

namespace zelvik {

// Where the operating system's description is read from; tests pass their own.
struct ReportOsSeams {
  // The text of os-release(5): /etc/os-release, else /usr/lib/os-release;
  // nothing when neither can be read.
  std::function<std::optional<std::string>()> os_release = read_os_release;

  static std::optional<std::string> read_os_release();
};

// The value of PRETTY_NAME in an os-release text, its quotes and escapes
// undone; nothing when the key is missing or empty.
std::optional<std::string> os_release_pretty_name(std::string_view text);

// The operating-system name the reports carry, read anew on every call: on
// Linux the os-release PRETTY_NAME ("Debian GNU/Linux 12 (bookworm)"), else
// the platform's own word, so a Linux launcher never reports "windows".
std::string report_os_name(const Platform& platform = host_platform(), const ReportOsSeams& seams = {});

}  // namespace zelvik

/*
 * Finds the system name for reports: on Linux the text of os-release is searched for its
 * PRETTY_NAME line and the value unquoted. Each step that finds nothing falls through to the
 * platform's own word.
 */
#include "engine/online/site/report_os.hpp"

#include "base/split.hpp"
#include "base/utf8_path.hpp"
#include "engine/core/fs/whole_file.hpp"

namespace zelvik {

namespace {

// A shell-style value: double quotes undo \" \\ \$ \` escapes, single quotes
// keep everything, an unquoted value is taken as it stands.
std::string unquote(std::string_view value) {
  // The length test keeps a lone quote from counting as both ends, where size - 2 would wrap
  // around.
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    return std::string(value.substr(1, value.size() - 2));
  }
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::string(value);
  value = value.substr(1, value.size() - 2);
  std::string plain;
  for (size_t i = 0; i < value.size(); ++i) {
    // Only a backslash before one of these four is dropped: \$ gives $, while \n stays two
    // characters. One at the very end stays too.
    if (value[i] == '\\' && i + 1 < value.size() &&
        std::string_view("\"\\$`").find(value[i + 1]) != std::string_view::npos) {
      ++i;
    }
    plain += value[i];
  }
  return plain;
}

}  // namespace

std::optional<std::string> ReportOsSeams::read_os_release() {
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    auto text = read_whole_file(utf8_path(path));
    // An empty file that was read still ends the search; the second path is not tried.
    if (text && *text) return std::move(**text);
  }
  return std::nullopt;
}

std::optional<std::string> os_release_pretty_name(std::string_view text) {
  constexpr std::string_view kKey = "PRETTY_NAME=";
  for (auto line : split_at_any(text, "\n")) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.starts_with(kKey)) continue;
    auto value = unquote(line.substr(kKey.size()));
    // The first PRETTY_NAME line decides: when its value is empty, later ones are not looked at.
    if (value.empty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

std::string report_os_name(const Platform& platform, const ReportOsSeams& seams) {
  if (platform.os_name == kLinuxPlatform.os_name) {
    if (auto text = seams.os_release()) {
      if (auto name = os_release_pretty_name(*text)) return *name;
    }
  }
  return std::string(platform.os_name);
}

}  // namespace zelvik

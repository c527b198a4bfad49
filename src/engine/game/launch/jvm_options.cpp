#include "engine/game/launch/jvm_options.hpp"

#include <algorithm>
#include <array>

#include "base/text.hpp"

namespace zelvik {

namespace {

constexpr std::array<std::string_view, 7> kRefusedOptions{
    "-p", "-cp", "-classpath", "--class-path", "--module-path", "--patch-module", "--upgrade-module-path"};

constexpr std::array<std::string_view, 32> kRefusedPrefixes{
    "-javaagent",
    "-agentlib",
    "-agentpath",
    "-xrun",
    "-xbootclasspath",
    "-xx:onerror",
    "-xx:onoutofmemoryerror",
    "-xx:abortvmonexception",
    "-xx:vmoptionsfile",
    // Reads further options from a file just like -XX:VMOptionsFile does.
    "-xx:flags=",
    "-xx:flightrecorderoptions",
    "--class-path=",
    "--module-path=",
    "--upgrade-module-path=",
    "--patch-module=",
    "-djava.library.path",
    "-dlog4j.configurationfile",
    "-dlog4j2.configurationfile",
    "-dfabric.addmods",
    "-dfabric.loadmods",
    "-djava.system.class.loader",
    "-djava.security.manager",
    "-djava.security.policy",
    "-djdk.attach.allowattachself",
    "-xx:heapdumppath",
    "-xx:errorfile",
    "-xx:logfile",
    "-xx:startflightrecording",
    "-xlog",
    "-xloggc",
    "-xshare:",
    "-xx:sharedarchivefile",
};

// Options whose value follows as the next argument and stays with them.
constexpr std::array<std::string_view, 6> kKeptWithValue{
    "-p", "--module-path", "--add-opens", "--add-exports", "--add-reads", "--add-modules"};

// Options whose value follows as the next argument and is dropped with them.
constexpr std::array<std::string_view, 5> kDroppedWithValue{"-cp", "-classpath", "--class-path",
                                                            "--patch-module", "--upgrade-module-path"};

template <size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& words) {
  return std::ranges::find(words, text) != words.end();
}

}  // namespace

bool is_allowed_jvm_option(std::string_view argument) {
  const std::string_view trimmed = trim_unicode(argument);
  if (!trimmed.starts_with('-')) return false;
  const std::string lower = ascii_lower(trimmed);
  if (is_one_of(lower, kRefusedOptions)) return false;
  return std::ranges::none_of(kRefusedPrefixes,
                              [&](std::string_view prefix) { return lower.starts_with(prefix); });
}

std::vector<std::string> clean_loader_jvm_arguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> kept;
  bool value_kept_next = false;
  bool value_dropped_next = false;
  // Whether the last kept argument is an option still waiting for its value.
  bool last_awaits_value = false;

  for (const auto& argument : arguments) {
    if (value_kept_next) {
      value_kept_next = false;
      if (argument.empty() || (!argument.starts_with('-') && !argument.starts_with('@'))) {
        kept.push_back(argument);
        last_awaits_value = false;
        continue;
      }
    }
    if (value_dropped_next) {
      value_dropped_next = false;
      if (!argument.starts_with('-')) continue;
    }

    const std::string lower = ascii_lower(argument);
    if (is_one_of(lower, kKeptWithValue)) {
      kept.push_back(argument);
      value_kept_next = true;
      last_awaits_value = true;
    } else if (is_one_of(lower, kDroppedWithValue)) {
      value_dropped_next = true;
    } else if (is_allowed_jvm_option(argument)) {
      kept.push_back(argument);
      last_awaits_value = false;
    }
  }
  // A module option at the very end would take the main class as its value.
  if (last_awaits_value) kept.pop_back();
  return kept;
}

}  // namespace zelvik

/*
 * Boils a collected crash log down to the short tail and the cause line the player sees. The log
 * is split into lines once. The tail comes from a copy of that list without machine-level blocks,
 * while the cause rules search the full list. The rules run from the most specific evidence to the
 * vaguest, and the first to succeed ends the search. A rule that fails leaves the shared parts
 * list empty, so the next one starts clean. Lines reach that list through add_cause_part, which
 * cleans them and enforces the limit.
 */
#include "engine/game/crash/crash_cause.hpp"

#include <algorithm>
#include <optional>

#include "base/text.hpp"
#include "engine/game/crash/stack_trace.hpp"

namespace zelvik {
namespace {

constexpr size_t kTailLines = 18;
constexpr size_t kMaxParts = 2;

bool contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

// The byte length of the first `characters` characters of the text.
size_t prefix_bytes(std::string_view text, size_t characters) {
  // Counting characters but summing bytes keeps the cut off the middle of a multi-byte character.
  // A text shorter than the limit gives its full length.
  size_t bytes = 0;
  size_t seen = 0;
  for_each_utf8_char(text, [&](int32_t, std::string_view spelling) {
    if (seen++ < characters) bytes += spelling.size();
  });
  return bytes;
}

// Whether the line opens a machine-level block of a JVM error report's thread
// section (registers, memory words, instruction bytes, compiled code), which
// tells a player nothing.
bool opens_machine_block(std::string_view line) {
  for (std::string_view header : {"Registers:", "Register to memory mapping:", "Top of Stack:", "Instructions:",
                                  "Stack slot to memory mapping:", "[MachCode]"}) {
    if (line.starts_with(header)) return true;
  }
  return false;
}

// Whether the line closes such a block: the next section's rule, or a block a
// person reads (older JVMs put the stack after the registers).
bool closes_machine_block(std::string_view line) {
  for (std::string_view header : {"---------------", "Stack: [", "Native frames:", "Java frames:"}) {
    if (line.starts_with(header)) return true;
  }
  return false;
}

// The lines of the log without the machine-level blocks, for the tail the
// player reads (the report keeps them).
std::vector<std::string_view> readable_lines(const std::vector<std::string_view>& lines) {
  // One pass with a single state: skipping is true from a block's header until a line that closes
  // it.
  std::vector<std::string_view> kept;
  bool skipping = false;
  bool dropped = false;
  for (auto line : lines) {
    // This closing marker belongs to the block, so it is dropped too. The closers in
    // closes_machine_block start something readable and are kept.
    if (skipping && line.starts_with("[/MachCode]")) {
      skipping = false;
      continue;
    }
    // A header met while skipping falls through, so the next line sets skipping again and adjacent
    // blocks vanish as one.
    if (skipping && !closes_machine_block(line) && !opens_machine_block(line)) continue;
    skipping = opens_machine_block(line);
    dropped = dropped || skipping;
    if (!skipping) kept.push_back(line);
  }
  // The blank lines that stood between dropped blocks do not end the tail.
  while (dropped && !kept.empty() && trim_ascii(kept.back()).empty()) kept.pop_back();
  return kept;
}

void add_with_root_cause(std::vector<std::string>& parts, const std::vector<std::string_view>& lines,
                         size_t index) {
  // The outer exception goes in first and so takes the first slot. When the root cause cleans to
  // the same text, add_cause_part drops the repeat.
  add_cause_part(parts, lines[index]);
  if (auto cause = root_cause_line(lines, index)) add_cause_part(parts, *cause);
}

bool dependency_rule(std::vector<std::string>& parts, const std::vector<std::string_view>& lines) {
  for (auto line : lines) {
    const std::string lower = ascii_lower(line);
    // A recommendation is optional and does not stop the game, so it must not pass for the cause.
    if (contains(lower, " recommends ")) continue;
    // Fits lines such as "Mod 'A' requires version 2 of mod 'B'". The loop does not stop at the
    // first hit, so two different broken dependencies can both be shown.
    if (contains(lower, "requested by:") || (contains(lower, "requires") && contains(lower, "mod '")) ||
        contains(lower, ", which is missing") || contains(lower, "but only the wrong version is present")) {
      add_cause_part(parts, line);
    }
  }
  return !parts.empty();
}

bool jvm_fatal_rule(std::vector<std::string>& parts, const std::vector<std::string_view>& lines) {
  const auto frame = std::find_if(lines.begin(), lines.end(),
                                  [](auto line) { return contains(line, "# Problematic frame:"); });
  if (frame == lines.end()) return false;
  for (auto line : lines) {
    auto stripped = line;
    while (stripped.starts_with('#')) stripped.remove_prefix(1);
    stripped = trim_ascii(stripped);
    if (stripped.starts_with("EXCEPTION_") || stripped.starts_with("SIG") ||
        stripped.starts_with("Internal Error") || stripped.starts_with("Out of Memory")) {
      // Cuts off the addresses: "SIGSEGV (0xb) at pc=0x01, pid=7" becomes "SIGSEGV (0xb)". Without
      // " at pc=" find gives npos and the whole line stays.
      add_cause_part(parts, stripped.substr(0, stripped.find(" at pc=")));
      break;
    }
  }
  // The frame itself stands on the line below its heading. A log that ends at the heading has no
  // such line, hence the check before the iterator is read.
  if (frame + 1 != lines.end()) add_cause_part(parts, *(frame + 1));
  return true;
}

bool crash_report_rule(std::vector<std::string>& parts, const std::vector<std::string_view>& lines) {
  std::optional<size_t> description;
  for (size_t i = 0; i < lines.size(); ++i) {
    // No break here: the last description wins, which favours a crash report joined after the
    // game's log.
    if (lines[i].starts_with("Description:")) description = i;
  }
  if (!description) return false;
  // The exception must stand within eight lines of the description. With the description at index
  // 10, indexes 11 to 18 are looked at, fewer when the log ends sooner.
  const size_t end = std::min(lines.size(), *description + 1 + 8);
  for (size_t i = *description + 1; i < end; ++i) {
    if (is_exception_line(lines[i])) {
      add_with_root_cause(parts, lines, i);
      return true;
    }
  }
  return false;
}

bool uncaught_exception_rule(std::vector<std::string>& parts, const std::vector<std::string_view>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].starts_with("Exception in thread")) {
      add_with_root_cause(parts, lines, i);
      return true;
    }
  }
  return false;
}

bool loud_exception_rule(std::vector<std::string>& parts, const std::vector<std::string_view>& lines,
                         std::string_view log) {
  const auto tagged = log_level_lines(log);
  for (size_t i = 0; i < tagged.size(); ++i) {
    if (!tagged[i].second && is_exception_line(tagged[i].first)) {
      // An index into tagged is used on lines, so log_level_lines and log_lines must split the log
      // into the same lines. A change to one needs the same change in the other.
      add_with_root_cause(parts, lines, i);
      return true;
    }
  }
  return false;
}

void log_level_rule(std::vector<std::string>& parts, const std::vector<std::string_view>& lines) {
  for (auto line : lines) {
    if (contains(ascii_lower(line), "/fatal]")) return add_cause_part(parts, line);
  }
  // Errors are searched from the end, since the last one is nearest to the crash, whereas the
  // first fatal line wins above. Without either, the last line that is neither blank nor a stack
  // frame is taken.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (contains(ascii_lower(*it), "/error]")) return add_cause_part(parts, *it);
  }
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (!trim_ascii(*it).empty() && !is_stack_frame_line(*it)) return add_cause_part(parts, *it);
  }
}

}  // namespace

void add_cause_part(std::vector<std::string>& parts, std::string_view line) {
  auto text = trim_ascii(line);
  if (text.starts_with('[')) {
    // Only the first 220 characters are searched for the prefix, so a "]: " far into a long
    // message does not cut the message away. "[12:00:00] [main/ERROR]: Failed to load" becomes
    // "Failed to load".
    const auto head = text.substr(0, prefix_bytes(text, 220));
    const auto prefix_end = head.rfind("]: ");
    if (prefix_end != std::string_view::npos) text = text.substr(prefix_end + 3);
  } else {
    while (text.starts_with('#')) text.remove_prefix(1);
  }
  text = trim_ascii(text);
  if (text.empty() || parts.size() >= kMaxParts) return;
  // Compared after cleaning, so the same message logged at two times counts once.
  if (std::find(parts.begin(), parts.end(), text) != parts.end()) return;
  parts.emplace_back(text);
}

CrashAnalysis analyze_crash_cause(std::string_view log, std::string reason, std::string kind) {
  const auto lines = log_lines(log);
  CrashAnalysis analysis{std::move(reason), {}, {}, std::move(kind)};

  const auto readable = readable_lines(lines);
  // With 50 readable lines the tail starts at index 32. With 18 or fewer it starts at 0, and the
  // test also keeps the unsigned subtraction from wrapping.
  const size_t first_tail = readable.size() > kTailLines ? readable.size() - kTailLines : 0;
  for (size_t i = first_tail; i < readable.size(); ++i) {
    if (i > first_tail) analysis.tail += '\n';
    analysis.tail.append(readable[i]);
  }

  std::vector<std::string> parts;
  // Short-circuiting makes the order of the calls the order of priority, so moving a rule changes
  // which cause is shown.
  if (!dependency_rule(parts, lines) && !jvm_fatal_rule(parts, lines) && !crash_report_rule(parts, lines) &&
      !uncaught_exception_rule(parts, lines) && !loud_exception_rule(parts, lines, log)) {
    log_level_rule(parts, lines);
  }
  // needs_gpu_fallback splits the cause on this same separator, so the two must stay alike.
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) analysis.cause += " | ";
    analysis.cause += parts[i];
  }
  return analysis;
}

}  // namespace zelvik

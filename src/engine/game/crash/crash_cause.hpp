#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace zelvik {

// What the player is told about a crash: the explanation and kind chosen by
// the classification, the last 18 lines of the log (without a JVM error
// report's register, memory, instruction and machine-code blocks), and the one or two lines
// that name the technical cause (joined by " | ", empty when none was found).
struct CrashAnalysis {
  std::string reason;
  std::string tail;
  std::string cause;
  std::string kind;
};

// Picks the cause lines out of the collected log: mod dependency errors, the
// JVM's error line and problematic frame, a crash report's exception, an
// uncaught exception, a loud exception line, then log levels. Never fails;
// `reason` and `kind` are passed through.
CrashAnalysis analyze_crash_cause(std::string_view log, std::string reason, std::string kind);

// Cleans one line (log prefixes and leading "#" removed, trimmed) and adds it
// unless it is empty, already there, or two parts are already kept.
void add_cause_part(std::vector<std::string>& parts, std::string_view line);

}  // namespace zelvik

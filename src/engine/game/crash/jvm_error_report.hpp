#pragma once
#include <filesystem>
#include <string_view>

namespace zelvik {

// The report the JVM writes into its working folder when it fails fatally:
// "hs_err_pid<pid>.log". Its "Command Line:" holds the game's arguments, the
// session token among them, and the crash explanation asks the player to send
// the report to support.
std::filesystem::path jvm_error_report_path(const std::filesystem::path& folder, int pid);

// Hides the session token (hide_token_value) in the report of process `pid`
// in `folder`, in place: the file is replaced whole, atomically, and only when
// it holds the token; nothing else in it changes. Nothing happens when there
// is no report. Never fails (a report that cannot be rewritten stays as it is).
void hide_token_in_jvm_error_report(const std::filesystem::path& folder, int pid, std::string_view token);

// Hides the token after its key (scrub_secrets' "--accessToken" and key forms)
// in every JVM report in `folder`, each replaced whole and atomically, only
// when it holds one: the reports of games that crashed while no launcher
// watched them, whose token is not known any more. No JVM may be writing a
// report there meanwhile. Never fails.
void hide_tokens_in_jvm_error_reports(const std::filesystem::path& folder);

}  // namespace zelvik

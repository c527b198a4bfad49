#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace zelvik {

// Masks what must not leave the player's machine in a crash report: the home
// folder (whose path carries the account name) becomes "~", and the session
// token becomes "<hidden>" after the keys "--accessToken", "accessToken" and
// "access_token" in any letter case (value after blanks, commas, ":" or "=",
// or inside the quotes, plain or escaped, that open it, or the first word of
// the next line that is not blank, after the prefix the key's line has, when
// the key ends its line and that word is no "--" option; a quote that closes
// the key itself, as in ["--accessToken", "…"] or {"accessToken": "…"}, opens
// no value) and after "token:".
std::string scrub_secrets(std::string_view text, const std::optional<std::string>& home);

// Every occurrence of the session's own token becomes "<hidden>", whatever
// surrounds it: a game or a mod may print its arguments in any form (one a
// line, say), which the key patterns above do not see. A token shorter than
// kMinHiddenTokenLength (an offline placeholder) is left alone: masking it
// would cut through ordinary words.
inline constexpr size_t kMinHiddenTokenLength = 8;
std::string hide_token_value(std::string text, std::string_view token);

// Log text that leaves the launcher (the crash tail in the page, the crash
// report): scrub_secrets, then the profile name after "profiles/" or
// "profiles\" becomes "<build>" and the player name (three characters or
// more, any letter case) "<nick>"; lines are kept.
std::string scrub_log_text(std::string_view text, const std::optional<std::string>& home,
                           std::string_view player_name);

// The crash cause as the page shows it: scrub_secrets, then the profile name
// after "profiles/" or "profiles\" becomes "<build>", the player name (three
// characters or more, any letter case) becomes "<nick>"; white space folded to
// single blanks and cut to 300 characters.
std::string scrub_crash_text(std::string_view text, const std::optional<std::string>& home,
                             std::string_view player_name);

}  // namespace zelvik

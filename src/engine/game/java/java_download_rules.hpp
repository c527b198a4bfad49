#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace zelvik {

// Removes the cached catalogue answers "adoptium-{major}-{os}-{arch}.json" and
// "azul-{major}-{os}-{arch}.json" from the managed java root, so that the next
// install asks the vendors again. Failures are ignored.
void drop_catalogue_caches(uint32_t major, std::string_view os, std::string_view arch);

// True when a failed download says the catalogues may be stale: the text holds
// "404", "410", "контрольная сумма" or "размер" (plain substrings).
bool should_try_next_source(std::string_view failure);

// True when a failure text, fully lower-cased, tells of a full disk.
bool is_disk_full_error(std::string_view failure);

// A failure cut down for the list shown to the player: no addresses, nothing
// after " — ", no dangling " от", ":", "—" or " -", parentheses closed, at most
// 70 characters and "…"; "нет ответа" when nothing is left.
std::string short_failure_reason(std::string_view failure);

}  // namespace zelvik

#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <system_error>

namespace zelvik {

// Asked between the pieces of long work: true gives it up (the launcher is
// ending).
using StopFn = std::function<bool()>;

// The size of the pieces a file is copied and compared in: the end of the
// launcher waits at most for one of them.
inline constexpr size_t kFilePieceBytes = 1u << 20;

// Copies one file into a new file at `to` (never through a link at `to`; a
// file there is emptied first), piece by piece, with the source's permission
// bits; between the pieces `stopping` (when given) may give it up
// (operation_canceled). What a failure leaves at `to` is the caller's to
// remove. Failures carry the system's own code, so their text is the
// system's own words.
std::error_code copy_file_in_pieces(const std::filesystem::path& from, const std::filesystem::path& to,
                                    const StopFn& stopping = {});

}  // namespace zelvik

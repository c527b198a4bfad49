#pragma once
#include <cstddef>
#include <expected>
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

// Copies one file into a new file at `to` (never through a link at `to`),
// piece by piece, with the source's permission bits; between the pieces
// `stopping` may give it up (operation_canceled). What a failure leaves at
// `to` is the caller's to remove. Failures carry the system's own code.
std::error_code copy_file_in_pieces(const std::filesystem::path& from, const std::filesystem::path& to,
                                    const StopFn& stopping);

// True when the tree at `b` holds exactly the folders and files of the tree
// at `a`, byte for byte, by the same names (links left out on both sides, as
// a copy leaves them out). Two names of one file are the same without a
// read. A failure to read either, or `stopping`, is an error.
std::expected<bool, std::error_code> same_tree(const std::filesystem::path& a, const std::filesystem::path& b,
                                               const StopFn& stopping);

}  // namespace zelvik
